// An export's lines made straight from the records: JSON text byte for
// byte what nlohmann writes for the fields' values, CSV cells quoted as
// RFC 4180 has it; the batches they are made in on several threads, taken
// in order; a run of records cut short; and an export of far more than the
// output buffer and the batches, in record order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "cli/demo_base.h"
#include "commands/export_encoder.h"
#include "commands/ordered_batches.h"
#include "records/field_codec.h"
#include "records/json_text.h"
#include "test_host.h"

namespace {

// Records of every byte: random, texts with and without terminators, and
// the values of the fields with words each in their set and out of it.
std::vector<UserRecord> OddRecords(int count) {
  std::mt19937 random(99);
  std::vector<UserRecord> records(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < records.size(); ++i) {
    UserRecord& record = records[i];
    for (std::size_t k = 0; k < sizeof record; ++k) record.Bytes()[k] = static_cast<std::uint8_t>(random());
    // A terminator somewhere in most texts, so that the lines differ in
    // length.
    for (char* text : {record.name, record.city, record.comment, record.address1}) {
      if (random() % 4 != 0) text[random() % 20] = 0;
    }
    record.sex = static_cast<std::uint8_t>(i % 4);
    record.dateFormat = static_cast<std::uint8_t>(i % 5);
    record.logLevel.Set(static_cast<std::uint16_t>(i % 6));
    if (i % 3 == 0) record.defaultProtocol = static_cast<std::uint8_t>('A' + i % 26);
  }
  return records;
}

std::vector<UserRecord> EveryKindOfRecord() {
  std::vector<UserRecord> records = OddRecords(300);
  for (const UserRecord& record : DemoUserBase()) records.push_back(record);
  for (std::size_t i = 0; i < 50; ++i) records.push_back(GeneratedCaller(i));
  records.push_back(BlankRecord());
  return records;
}

// A CSV cell the plain way: quoted when it holds the separator, a quote or
// a line break, its quotes doubled.
std::string CsvCell(const std::string& text, char separator) {
  if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

// Every character below 0x80 on its own and amid UTF-8, and every field of
// every kind of record: the same bytes as nlohmann's dump of the value.
TEST(ExportEncoding, JsonTextIsWhatNlohmannWrites) {
  for (int c = 0; c < 0x80; ++c) {
    for (const std::string& text : {std::string(1, static_cast<char>(c)), "\xC3\xA9" + std::string(1, static_cast<char>(c)) + "x"}) {
      std::string out = "[";
      AppendJsonString(out, text);
      EXPECT_EQ(out, "[" + nlohmann::json(text).dump()) << c;
      EXPECT_EQ(NeedsJsonEscape(text), out.size() != text.size() + 3) << c;
    }
  }
  const JsonRecordWriter withPasswords(true);
  const JsonRecordWriter without(false);
  const std::vector<UserRecord> records = EveryKindOfRecord();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint8_t* record = records[i].Bytes();
    nlohmann::ordered_json line;
    line["record"] = i + 1;
    for (const RecordField& field : RecordFields()) {
      std::string out = "=";
      AppendFieldJson(field, record, out);
      EXPECT_EQ(out, "=" + FieldJson(field, record).dump()) << "record " << i << ", " << field.name;
      line[std::string(field.name)] = FieldJson(field, record);
    }
    std::string out;
    withPasswords.Append(out, static_cast<long>(i + 1), record);
    EXPECT_EQ(out, line.dump() + "\n") << "record " << i;
    line.erase("password");
    out.clear();
    without.Append(out, static_cast<long>(i + 1), record);
    EXPECT_EQ(out, line.dump() + "\n") << "record " << i;
  }
}

// Every field of every kind of record, for separators a field's own text
// can hold (the setup flags' comma, the access flags' dash, the dates'
// slash): each cell is the field's text, quoted when it must be.
TEST(ExportEncoding, CsvCellsAreTheFieldsTextsQuotedWhenTheyMustBe) {
  const std::vector<UserRecord> records = EveryKindOfRecord();
  for (const char separator : {',', ';', '\t', '-', '/', ' '}) {
    SCOPED_TRACE(std::string(1, separator));
    ExportForm form;
    form.csv = true;
    form.separator = separator;
    form.withPasswords = true;
    const RecordEncoder encoder(form);
    std::string header;
    encoder.AppendHeader(header);
    std::string expected = "record";
    for (const RecordField& field : RecordFields()) expected += separator + std::string(field.name);
    EXPECT_EQ(header, expected + "\r\n");
    for (std::size_t i = 0; i < records.size(); ++i) {
      expected = std::to_string(i + 1);
      for (const RecordField& field : RecordFields()) {
        expected += separator + CsvCell(FieldText(field, records[i].Bytes()), separator);
      }
      std::string out = "..";
      encoder.Append(out, static_cast<long>(i + 1), records[i].Bytes());
      EXPECT_EQ(out, ".." + expected + "\r\n") << "record " << i;
    }
  }
}

// However many threads, each batch's output is taken once, in order; each
// thread makes its work once; more threads than batches are not started.
TEST(OrderedBatches, OutputsAreTakenInOrderOverAnyNumberOfThreads) {
  for (const int threads : {1, 2, 3, 8}) {
    for (const std::int64_t count : {std::int64_t{1}, std::int64_t{2}, std::int64_t{97}}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " batches");
      std::atomic<int> made{0};
      std::string taken;
      std::string expected;
      for (std::int64_t b = 0; b < count; ++b) expected += std::string(static_cast<std::size_t>(b % 7), '.') + std::to_string(b) + ";";
      RunBatchesInOrder(
          count, threads,
          [&] {
            ++made;
            return [](std::int64_t batch, BatchOutput& output) {
              EXPECT_TRUE(output.text.empty());
              EXPECT_FALSE(output.failed);
              output.text = std::string(static_cast<std::size_t>(batch % 7), '.') + std::to_string(batch) + ";";
            };
          },
          [&](std::int64_t batch, const BatchOutput& output) {
            EXPECT_EQ(output.text.substr(output.text.size() - std::to_string(batch).size() - 1), std::to_string(batch) + ";");
            taken += output.text;
            return true;
          });
      EXPECT_EQ(taken, expected);
      EXPECT_EQ(made, std::min<std::int64_t>(threads, count));
    }
  }
}

// After take says no, no later batch is taken, and a thread begins none
// beyond the two it may hold: the one waiting to be taken and the one it
// makes meanwhile.
TEST(OrderedBatches, ANoFromTakeStopsTheBatchesAfterIt) {
  constexpr int kThreads = 4;
  constexpr std::int64_t kStopAt = 37;
  std::atomic<std::int64_t> latest{-1};
  std::vector<std::int64_t> taken;
  RunBatchesInOrder(
      1000, kThreads,
      [&] {
        return [&](std::int64_t batch, BatchOutput& output) {
          std::int64_t seen = latest.load();
          while (batch > seen && !latest.compare_exchange_weak(seen, batch)) {
          }
          output.text = std::to_string(batch);
        };
      },
      [&](std::int64_t batch, const BatchOutput& output) {
        EXPECT_EQ(output.text, std::to_string(batch));
        taken.push_back(batch);
        return batch < kStopAt;
      });
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kStopAt + 1));
  EXPECT_EQ(taken.back(), kStopAt);
  EXPECT_LE(latest.load(), kStopAt + 2 * kThreads);
}

// A run of records across the reader's chunks, and runs whose second chunk
// is gone: the lines of the first chunk's records, and why the rest are
// not there.
TEST(ExportEncoding, ARunCutShortKeepsTheLinesBeforeIt) {
  constexpr std::int32_t kChunk = RecordReader::kChunkRecords;
  const std::vector<UserRecord> records = OddRecords(3 * kChunk);
  TempDir dir;
  const std::string path = dir.path() + "users.bin";
  WriteFileBytes(path, UserBaseBytes(records, kMinimumRecordSize));
  std::string error;
  std::unique_ptr<RecordReader> reader = RecordReader::Open(path, kMinimumRecordSize, error);
  ASSERT_TRUE(reader) << error;
  const RecordEncoder encoder(ExportForm{});
  auto lines = [&](std::int32_t first, std::int32_t count) {
    std::string out;
    for (std::int32_t k = first; k < first + count; ++k) encoder.Append(out, k + 1, records[static_cast<std::size_t>(k)].Bytes());
    return out;
  };
  std::vector<std::uint8_t> buffer;
  BatchOutput output;
  // From inside the first chunk to past the base's end.
  encoder.AppendRun(*reader, kChunk - 3, 3 * kChunk, buffer, output);
  EXPECT_FALSE(output.failed) << output.why;
  EXPECT_EQ(output.text, lines(kChunk - 3, 2 * kChunk + 3));
  // The base cut to its first chunk after it was opened: a run from the
  // start, and one of the first chunk's last record and the next.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kChunk) * static_cast<off_t>(kMinimumRecordSize)), 0);
  for (const std::int32_t first : {0, kChunk - 1}) {
    SCOPED_TRACE(first);
    output = BatchOutput{};
    encoder.AppendRun(*reader, first, first == 0 ? 2 * kChunk : 2, buffer, output);
    EXPECT_TRUE(output.failed);
    EXPECT_EQ(output.why, "cannot read the user base: it ended early");
    EXPECT_EQ(output.text, lines(first, kChunk - first));
  }
}

// An export of many times the output buffer and of more batches than
// there are threads: the lines of every record, whole and in record order,
// as the encoder makes them one by one, the CSV header first.
TEST(ExportEncoding, AnExportFarLargerThanItsBuffersIsInRecordOrder) {
  constexpr int kRecords = 5000;
  const std::vector<UserRecord> records = OddRecords(kRecords);
  TempDir dir;
  const std::string path = dir.path() + "users.bin";
  WriteFileBytes(path, UserBaseBytes(records));
  for (const bool csv : {false, true}) {
    SCOPED_TRACE(csv ? "csv" : "json");
    ExportForm form;
    form.csv = csv;
    const RecordEncoder encoder(form);
    std::string expected;
    encoder.AppendHeader(expected);
    for (int i = 0; i < kRecords; ++i) encoder.Append(expected, i + 1, records[static_cast<std::size_t>(i)].Bytes());
    ASSERT_GT(expected.size(), std::size_t{40} << 16);
    std::vector<std::string> args = {"export", "--users", path};
    if (csv) args.insert(args.end(), {"--format", "csv"});
    const BinaryResult result = RunBinary(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.out.size(), expected.size());
    EXPECT_TRUE(result.out == expected);
  }
}
