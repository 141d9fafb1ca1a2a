// The commands' record reader: the base read a chunk of records at a time,
// each record whole across the chunks' boundaries, in any order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/user_base_access.h"
#include "test_host.h"

namespace {

// Every record comes back as written, padded with zeros to the buffer's
// size: in order through three chunks and a part of a fourth, then back
// and forth across each boundary (the records after 128 and 256 first of
// all), for a record size below the buffer's and one equal to it.
TEST(RecordReader, RecordsAcrossTheChunkBoundaries) {
  constexpr std::int32_t kChunk = RecordReader::kChunkRecords;
  ASSERT_EQ(kChunk, 128);
  constexpr std::int32_t kCount = 3 * kChunk + 5;
  std::vector<UserRecord> records;
  for (int i = 0; i < kCount; ++i) records.push_back(SampleRecord(i));
  for (const std::size_t size : {kMinimumRecordSize, kUserRecordSize}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string path = dir.path() + "users.bin";
    WriteFileBytes(path, UserBaseBytes(records, size));
    std::string error;
    std::unique_ptr<RecordReader> reader = RecordReader::Open(path, size, error);
    ASSERT_TRUE(reader) << error;
    ASSERT_EQ(reader->Count(), kCount);
    std::vector<std::int32_t> order;
    for (std::int32_t index = 0; index < kCount; ++index) order.push_back(index);
    for (const std::int32_t index : {kChunk, kChunk - 1, kChunk, 2 * kChunk, 2 * kChunk - 1, 2 * kChunk + 1,
                                     kCount - 1, 0, 3 * kChunk, 3 * kChunk - 1, kChunk + 1}) {
      order.push_back(index);
    }
    std::vector<std::uint8_t> expected(UserBase::kBufferSize, 0);
    for (const std::int32_t index : order) {
      const std::uint8_t* record = reader->Get(index, error);
      ASSERT_NE(record, nullptr) << "record " << index + 1 << ": " << error;
      std::memcpy(expected.data(), records[static_cast<std::size_t>(index)].Bytes(), size);
      EXPECT_EQ(std::memcmp(record, expected.data(), expected.size()), 0) << "record " << index + 1;
    }
    for (const std::int32_t index : {-1, kCount}) {
      error.clear();
      EXPECT_EQ(reader->Get(index, error), nullptr) << index;
      EXPECT_EQ(error, "no such record");
    }
  }
}

// A chunk is read afresh once forgotten, and only then.
TEST(RecordReader, ForgetReadsTheFileAfresh) {
  std::vector<UserRecord> records = {SampleRecord(0), SampleRecord(1)};
  TempDir dir;
  const std::string path = dir.path() + "users.bin";
  WriteFileBytes(path, UserBaseBytes(records));
  std::string error;
  std::unique_ptr<RecordReader> reader = RecordReader::Open(path, kUserRecordSize, error);
  ASSERT_TRUE(reader) << error;
  ASSERT_NE(reader->Get(0, error), nullptr);
  SetText(records[1].city, "Tampere");
  WriteFileBytes(path, UserBaseBytes(records));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader->Get(1, error) + offsetof(UserRecord, city))),
            "Uppsala");
  reader->Forget();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader->Get(1, error) + offsetof(UserRecord, city))),
            "Tampere");
}

}  // namespace
