// How the commands read the user base: streamed a chunk of records at a
// time under a shared lock on their byte range, so that no command ever
// holds the base whole, and a base another program cut meanwhile read as
// far as it goes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/system_calls.h"

class RecordReader {
 public:
  // How many records one read takes in.
  static constexpr std::int32_t kChunkRecords = 128;

  // Opens path read-only and checks that it is a user base of recordSize
  // records, every call made through calls; nullptr with error set on
  // failure.
  static std::unique_ptr<RecordReader> Open(const std::string& path, std::size_t recordSize, std::string& error,
                                            SystemCalls& calls = SystemCalls::Posix());
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  std::int32_t Count() const { return count_; }
  std::size_t recordSize() const { return recordSize_; }
  // Record index (0-based): recordSize bytes followed by zeros up to
  // UserBase::kBufferSize, valid until the next call; nullptr if it cannot
  // be read (error set), past the end when another program has cut the
  // file since it was opened (pastTheEnd says it).
  const std::uint8_t* Get(std::int32_t index, std::string& error);
  bool pastTheEnd() const { return pastTheEnd_; }
  // Record index alone, read afresh under its own shared lock into buffer
  // (UserBase::kBufferSize bytes, zeros after the record); false with error
  // set. For a few records far apart, which Get would read a chunk each of.
  bool ReadOne(std::int32_t index, std::uint8_t* buffer, std::string& error) const;
  // Drops what was read, so that the next Get reads the file afresh.
  void Forget() { first_ = -1; }
  // Records first to first + count - 1 into buffer (count * recordSize()
  // bytes, each record without padding), a chunk of kChunkRecords at a time
  // from a multiple of it, each chunk under its lock as Get reads it. Safe
  // on many threads at once. Gives the records read: count, or those of the
  // chunks before the one that could not be read (error set).
  std::int32_t ReadRun(std::int32_t first, std::int32_t count, std::uint8_t* buffer, std::string& error) const;
  // Who owns the file (who may own its journal too).
  uid_t owner() const { return owner_; }
  // The file's identity, as journal entries name it.
  const std::string& fileIdentity() const { return file_; }

 private:
  RecordReader(SystemCalls& calls, int fd, std::size_t recordSize, std::int32_t count, const struct stat& st);
  // Records first to first + count - 1 (in the base) into buffer under
  // their lock; false with error set when they cannot be read. With whole,
  // a file that ends before the last of them (another program cut it since
  // it was opened) is no failure: whole is set to the records it holds.
  bool ReadLocked(std::int32_t first, std::int32_t count, std::uint8_t* buffer, std::string& error,
                  std::int32_t* whole = nullptr) const;
  // Locks (F_RDLCK) or unlocks (F_UNLCK) count records from first, waiting
  // for a lock as long as the user base's own reads do.
  bool LockRecords(std::int32_t first, std::int32_t count, short type) const;

  SystemCalls& calls_;
  int fd_;
  std::size_t recordSize_;
  std::int32_t count_;
  uid_t owner_;
  std::string file_;
  bool pastTheEnd_ = false;  // the last Get found the file ending before its record
  std::int32_t first_ = -1;  // the first record in chunk_, or -1
  std::int32_t held_ = 0;    // how many records chunk_ holds
  std::vector<std::uint8_t> chunk_;
  std::vector<std::uint8_t> record_;  // one record and its padding
};

// Why record index cannot be read or written, the base holding records
// records now: "record 91001 is past the end of the user base (it has 50000
// records now)".
std::string PastTheEnd(std::int32_t index, std::int32_t records);
