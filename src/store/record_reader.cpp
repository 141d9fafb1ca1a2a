/*
 * Reads records through a read-only descriptor, each read under a shared lock on just the bytes it
 * covers. Get serves single records from a cached chunk, while ReadRun and ReadOne fill the
 * caller's buffer and leave that cache alone; all three go through ReadLocked, which locks, reads
 * and unlocks. The record count is fixed at opening: records added later are not seen, and a file
 * cut later shows itself as a short read.
 */
#include "store/record_reader.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "journal/journal_entry.h"
#include "os/file_io.h"
#include "records/quoted_input.h"
#include "records/user_record.h"
#include "store/user_base.h"
#include "store/user_base_locks.h"

std::unique_ptr<RecordReader> RecordReader::Open(const std::string& path, std::size_t recordSize, std::string& error,
                                                 SystemCalls& calls) {
  // The upper bound matters beyond this check: Get copies a record into a buffer of kBufferSize
  // bytes, and ReadOne subtracts the record size from it to find the padding's length.
  if (recordSize < kMinimumRecordSize || recordSize > UserBase::kBufferSize) {
    error = "record size " + std::to_string(recordSize) + " is not from " + std::to_string(kMinimumRecordSize) +
            " to " + std::to_string(UserBase::kBufferSize) + " bytes";
    return nullptr;
  }
  const int fd = OpenRetrying(calls, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = "cannot open user base " + QuotedInput(path) + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (calls.Fstat(fd, st) != 0 || !S_ISREG(st.st_mode)) {
    error = "user base " + QuotedInput(path) + " is not a regular file";
    calls.Close(fd);
    return nullptr;
  }
  if (static_cast<std::uint64_t>(st.st_size) % recordSize != 0) {
    error = "user base " + QuotedInput(path) + " holds " + std::to_string(st.st_size) + " bytes, not a whole number of " +
            std::to_string(recordSize) + "-byte records";
    calls.Close(fd);
    return nullptr;
  }
  const std::uint64_t records = static_cast<std::uint64_t>(st.st_size) / recordSize;
  const auto count = static_cast<std::int32_t>(std::min<std::uint64_t>(records, INT32_MAX));
  return std::unique_ptr<RecordReader>(new RecordReader(calls, fd, recordSize, count, st));
}

RecordReader::RecordReader(SystemCalls& calls, int fd, std::size_t recordSize, std::int32_t count,
                           const struct stat& st)
    : calls_(calls),
      fd_(fd),
      recordSize_(recordSize),
      count_(count),
      owner_(st.st_uid),
      file_(FileIdentity(st.st_dev, st.st_ino)),
      record_(UserBase::kBufferSize, 0) {}

RecordReader::~RecordReader() { calls_.Close(fd_); }

// The range is built anew for each try. Unlocking is repeated only on EINTR and reports true
// whatever the outcome; locking gets a deadline of LockWaitMs from now.
bool RecordReader::LockRecords(std::int32_t first, std::int32_t count, short type) const {
  const auto lock = [&] {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(first) * static_cast<off_t>(recordSize_);
    range.l_len = static_cast<off_t>(count) * static_cast<off_t>(recordSize_);
    range.l_pid = 0;  // required for open-file-description locks
    return calls_.SetLock(fd_, range);
  };
  if (type == F_UNLCK) {
    while (lock() != 0 && errno == EINTR) {
    }
    return true;
  }
  return WaitWithBackOff(calls_, calls_.NowMs() + BaseLocks::LockWaitMs(), lock);
}

const std::uint8_t* RecordReader::Get(std::int32_t index, std::string& error) {
  pastTheEnd_ = false;
  if (index < 0 || index >= count_) {
    error = "no such record";
    return nullptr;
  }
  if (first_ < 0 || index < first_ || index >= first_ + held_) {
    // Marks the cache empty before its bytes are overwritten, so that a failed read cannot be
    // served as records by a later call.
    first_ = -1;
    // Chunks start at multiples of 128: in a base of 310 records, index 300 gives first 256 and
    // wanted 54, records 256 to 309.
    const std::int32_t first = index - index % kChunkRecords;
    const std::int32_t wanted = std::min(kChunkRecords, count_ - first);
    chunk_.resize(static_cast<std::size_t>(wanted) * recordSize_);
    // Another program may have cut the file since it was opened: the
    // records it still holds are read.
    std::int32_t whole = 0;
    if (!ReadLocked(first, wanted, chunk_.data(), error, &whole)) return nullptr;
    first_ = first;
    held_ = whole;
  }
  // The chunk came back short: if it starts at 256 and holds 40 records, index 300 lies past its
  // end at 296. The file's length is asked again for the message, with the chunk's end standing in
  // if that fails.
  if (index >= first_ + held_) {
    struct stat st {};
    const std::int32_t now = calls_.Fstat(fd_, st) == 0
                                 ? static_cast<std::int32_t>(std::min<std::uint64_t>(
                                       static_cast<std::uint64_t>(st.st_size) / recordSize_, INT32_MAX))
                                 : first_ + held_;
    error = PastTheEnd(index, now);
    pastTheEnd_ = true;
    return nullptr;
  }
  const std::uint8_t* record = chunk_.data() + static_cast<std::size_t>(index - first_) * recordSize_;
  if (recordSize_ == UserBase::kBufferSize) return record;  // no padding to add
  // record_ starts as zeros and only its first recordSize_ bytes are overwritten, so the padding
  // stays zero from one record to the next.
  std::memcpy(record_.data(), record, recordSize_);
  return record_.data();
}

std::int32_t RecordReader::ReadRun(std::int32_t first, std::int32_t count, std::uint8_t* buffer,
                                   std::string& error) const {
  if (first < 0 || count <= 0 || first >= count_) return 0;
  count = std::min(count, count_ - first);
  std::int32_t done = 0;
  while (done < count) {
    const std::int32_t at = first + done;
    // The first piece stops at the next multiple of 128, later ones are whole chunks: first 100
    // and count 200 read 28, 128 and 44 records.
    const std::int32_t chunk = std::min(kChunkRecords - at % kChunkRecords, count - done);
    if (!ReadLocked(at, chunk, buffer + static_cast<std::size_t>(done) * recordSize_, error)) return done;
    done += chunk;
  }
  return done;
}

bool RecordReader::ReadLocked(std::int32_t first, std::int32_t count, std::uint8_t* buffer, std::string& error,
                              std::int32_t* whole) const {
  if (!LockRecords(first, count, F_RDLCK)) {
    error = std::string("cannot lock the records to read them: ") + std::strerror(errno);
    return false;
  }
  const std::size_t wanted = static_cast<std::size_t>(count) * recordSize_;
  const ssize_t read =
      ReadUpTo(calls_, fd_, buffer, wanted, static_cast<off_t>(first) * static_cast<off_t>(recordSize_));
  // Kept before unlocking, which may itself change errno.
  const int readErrno = errno;
  LockRecords(first, count, F_UNLCK);
  if (read < 0) {
    error = std::string("cannot read the user base: ") + std::strerror(readErrno);
    return false;
  }
  // The division drops a partial record at the end: 2500 bytes of 1000-byte records give 2.
  // Without whole, as ReadRun and ReadOne call it, a short read is an error instead.
  if (whole != nullptr) {
    *whole = static_cast<std::int32_t>(static_cast<std::size_t>(read) / recordSize_);
    return true;
  }
  if (static_cast<std::size_t>(read) != wanted) {
    error = "cannot read the user base: it ended early";
    return false;
  }
  return true;
}

bool RecordReader::ReadOne(std::int32_t index, std::uint8_t* buffer, std::string& error) const {
  if (index < 0 || index >= count_) {
    error = "no such record";
    return false;
  }
  if (!ReadLocked(index, 1, buffer, error)) return false;
  // Clears the rest of the caller's buffer, which must therefore hold kBufferSize bytes even for
  // shorter records; at the full size the length is zero.
  std::memset(buffer + recordSize_, 0, UserBase::kBufferSize - recordSize_);
  return true;
}

// index counts from 0 but the message from 1, so index 91000 is reported as record 91001.
std::string PastTheEnd(std::int32_t index, std::int32_t records) {
  return "record " + std::to_string(index + 1) + " is past the end of the user base (it has " +
         std::to_string(records) + (records == 1 ? " record now)" : " records now)");
}
