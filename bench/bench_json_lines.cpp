// One JSON line of a generated caller (GeneratedCaller) written as
// export writes it, and read by each parser an import could use: ours
// (simdjson, the values handed on as nlohmann values), nlohmann's parse to
// a value, and nlohmann's SAX parse with handlers that do nothing, which is
// as fast as any use of nlohmann's parser can be.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/demo_base.h"
#include "commands/json_line.h"

namespace {

// The benchmarks step round this many records with i % kRecords, so iteration 4096 takes record 0
// again. The remainder is used as an index and must stay non-negative.
constexpr std::int64_t kRecords = 4096;

// Made on the first call and kept until the program ends, so the reference stays valid and Lines()
// and BM_WriteLine work from the same records.
const std::vector<UserRecord>& Records() {
  static const std::vector<UserRecord> records = [] {
    std::vector<UserRecord> made;
    for (std::int64_t i = 0; i < kRecords; ++i) made.push_back(GeneratedCaller(static_cast<std::size_t>(i)));
    return made;
  }();
  return records;
}

const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> made;
    std::string out;
    const JsonRecordWriter writer(false);
    for (std::int64_t i = 0; i < kRecords; ++i) {
      out.clear();
      // Records are numbered from 1: index 0 is written as record 1, index 4095 as record 4096.
      writer.Append(out, static_cast<long>(i + 1), Records()[static_cast<std::size_t>(i)].Bytes());
      // Without it the readers' byte totals would count a line end for each line, as
      // BM_WriteLine's total does.
      out.pop_back();  // the line end
      made.push_back(out);
    }
    return made;
  }();
  return lines;
}

// Call it after the timed loop, with the bytes of the whole run and not of one line. Each
// iteration handles one line, so the item rate is lines per second.
void SetProcessed(benchmark::State& state, std::int64_t bytes) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(bytes);
}

void BM_WriteLine(benchmark::State& state) {
  std::string out;
  const JsonRecordWriter writer(false);
  std::int64_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // Append adds to what is there, so without this the text would grow and earlier lines would be
    // counted again in bytes.
    out.clear();
    // The record wraps round but the number does not: at i = 4096 record 0 is written as number
    // 4097. The bytes are therefore summed from the text itself.
    writer.Append(out, static_cast<long>(i + 1), Records()[static_cast<std::size_t>(i % kRecords)].Bytes());
    bytes += static_cast<std::int64_t>(out.size());
    benchmark::DoNotOptimize(out.data());
    ++i;
  }
  SetProcessed(state, bytes);
}
BENCHMARK(BM_WriteLine);

void BM_ReadLineOurs(benchmark::State& state) {
  // Declared outside the loop, so that making and destroying the reader and the vector is not
  // timed with each line.
  JsonLineReader reader;
  std::vector<JsonMember> members;
  std::string why;
  std::int64_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::string& line = Lines()[static_cast<std::size_t>(i++ % kRecords)];
    if (!reader.Parse(line, members, why)) state.SkipWithError(why.c_str());
    bytes += static_cast<std::int64_t>(line.size());
    benchmark::DoNotOptimize(members.data());
  }
  SetProcessed(state, bytes);
}
BENCHMARK(BM_ReadLineOurs);

void BM_ReadLineNlohmannValue(benchmark::State& state) {
  std::int64_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::string& line = Lines()[static_cast<std::size_t>(i++ % kRecords)];
    // Building and freeing the value are both timed. A malformed line needs no check here, since
    // parse throws.
    nlohmann::json value = nlohmann::json::parse(line);
    bytes += static_cast<std::int64_t>(line.size());
    benchmark::DoNotOptimize(value);
  }
  SetProcessed(state, bytes);
}
BENCHMARK(BM_ReadLineNlohmannValue);

// Handlers that only count what they are given.
struct CountingSax : nlohmann::json_sax<nlohmann::json> {
  // Keys and scalar values count, brackets do not: {"a":1} adds 2. The total runs on over all
  // lines.
  std::int64_t seen = 0;
  bool null() override { return Seen(); }
  bool boolean(bool) override { return Seen(); }
  bool number_integer(number_integer_t) override { return Seen(); }
  bool number_unsigned(number_unsigned_t) override { return Seen(); }
  bool number_float(number_float_t, const string_t&) override { return Seen(); }
  bool string(string_t&) override { return Seen(); }
  bool binary(binary_t&) override { return Seen(); }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return Seen(); }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Returning false makes sax_parse give false, which the benchmark reports as an error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  bool Seen() {
    ++seen;
    return true;
  }
};

void BM_ReadLineNlohmannSax(benchmark::State& state) {
  CountingSax sax;
  std::int64_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::string& line = Lines()[static_cast<std::size_t>(i++ % kRecords)];
    if (!nlohmann::json::sax_parse(line, &sax)) state.SkipWithError("refused");
    bytes += static_cast<std::int64_t>(line.size());
  }
  // Using the total keeps the handlers' counting from being optimized away.
  benchmark::DoNotOptimize(sax.seen);
  SetProcessed(state, bytes);
}
BENCHMARK(BM_ReadLineNlohmannSax);

}  // namespace

BENCHMARK_MAIN();
