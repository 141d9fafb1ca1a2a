// The start-up checks of a user-base file over any file and record size:
// Open accepts exactly the files of whole records of a size the editor can
// hold, says why it refuses the others, and what it accepts reads back as
// stored and takes a save of one record without touching the rest.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "store/user_base_file.h"
#include "records/user_record.h"

// The input: two bytes for the record size (below 0x8000 a size the editor
// takes, 892 plus the value modulo 440; from 0x8000 on any size up to
// 32767), then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 64 * 1024) return 0;
  const unsigned raw = data[0] | (static_cast<unsigned>(data[1]) << 8);
  const std::size_t recordSize = raw < 0x8000 ? kMinimumRecordSize + raw % 440 : raw - 0x8000;
  const std::uint8_t* file = data + 2;
  const std::size_t fileSize = size - 2;
  const std::string path = FuzzDirectory() + "/users.bin";
  WriteFuzzFile(path, std::string_view(reinterpret_cast<const char*>(file), fileSize));

  FuzzCalls ops;
  std::string error;
  auto users = FileUserBase::Open(path, recordSize, error, ops);
  const bool valid = recordSize >= kMinimumRecordSize && recordSize <= UserBase::kBufferSize &&
                     fileSize % recordSize == 0;
  Check((users != nullptr) == valid);
  if (!users) {
    Check(!error.empty());
    return 0;
  }
  const auto count = static_cast<std::int32_t>(fileSize / recordSize);
  Check(users->Count() == count);

  std::vector<std::uint8_t> buffer(UserBase::kBufferSize);
  Check(!users->Read(-1, buffer.data()));
  Check(!users->Read(count, buffer.data()));
  Check(!users->Write(buffer.data()));
  if (count == 0) return 0;

  // Every record reads back as stored; the buffer beyond it is zero.
  for (std::int32_t index = 0; index < count && index < 8; ++index) {
    std::memset(buffer.data(), 0xEE, buffer.size());
    Check(users->Read(index, buffer.data()));
    Check(std::memcmp(buffer.data(), file + static_cast<std::size_t>(index) * recordSize, recordSize) == 0);
    for (std::size_t i = recordSize; i < buffer.size(); ++i) Check(buffer[i] == 0);
  }

  // A save of the last record read changes that record only.
  const std::int32_t last = (count < 8 ? count : 8) - 1;
  const std::size_t at = raw % recordSize;
  buffer[at] = static_cast<std::uint8_t>(buffer[at] ^ 0x5A);
  Check(users->Write(buffer.data()));
  std::string expected(reinterpret_cast<const char*>(file), fileSize);
  std::memcpy(expected.data() + static_cast<std::size_t>(last) * recordSize, buffer.data(), recordSize);
  Check(ReadFuzzFile(path) == expected);
  return 0;
}
