/*
 * Keeps one descriptor on the user base from Open to the destructor and does its counting,
 * reading, writing, syncing and cutting through it. Open and FollowPath share the checks in
 * OpenChecked, so a file taken over later meets the same conditions as the first. The device and
 * inode noted at opening are what PathNamesOpenFile compares with the path; when they differ,
 * FollowPath replaces them along with the descriptor.
 */
#include "store/base_file.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "journal/journal_entry.h"
#include "os/file_io.h"
#include "records/quoted_input.h"

// Each failure after the open closes the descriptor, so -1 leaves none behind. On success st
// describes the opened descriptor itself, and the callers take the file's identity from it.
int BaseFile::OpenChecked(SystemCalls& calls, const std::string& path, std::size_t recordSize, struct stat& st,
                          std::string& error) {
  const int fd = OpenRetrying(calls, path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = "cannot open user base " + QuotedInput(path) + ": " + std::strerror(errno);
    return -1;
  }
  if (calls.Fstat(fd, st) != 0) {
    error = "cannot examine user base " + QuotedInput(path) + ": " + std::strerror(errno);
    calls.Close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "user base " + QuotedInput(path) + " is not a regular file";
    calls.Close(fd);
    return -1;
  }
  // With 1000-byte records, 5000 bytes pass as five records and 5001 are refused; an empty file
  // passes as a base of no records. recordSize must not be zero.
  if (static_cast<std::uint64_t>(st.st_size) % recordSize != 0) {
    error = "user base " + QuotedInput(path) + " holds " + std::to_string(st.st_size) + " bytes, not a whole number of " +
            std::to_string(recordSize) + "-byte records";
    calls.Close(fd);
    return -1;
  }
  return fd;
}

std::unique_ptr<BaseFile> BaseFile::Open(const std::string& path, std::size_t recordSize, std::string& error,
                                         SystemCalls& calls) {
  struct stat st {};
  const int fd = OpenChecked(calls, path, recordSize, st, error);
  if (fd < 0) return nullptr;
  std::unique_ptr<BaseFile> file(new BaseFile(calls, fd, st, path, recordSize));
  // Fills lastCount_ at once, the number a later Count falls back on when its Fstat fails.
  file->Count();
  return file;
}

BaseFile::BaseFile(SystemCalls& calls, int fd, const struct stat& st, std::string path, std::size_t recordSize)
    : calls_(calls),
      fd_(fd),
      device_(st.st_dev),
      inode_(st.st_ino),
      owner_(st.st_uid),
      path_(std::move(path)),
      recordSize_(recordSize) {}

BaseFile::~BaseFile() { calls_.Close(fd_); }

std::string BaseFile::Identity() const { return FileIdentity(device_, inode_); }

std::int32_t BaseFile::Count() {
  struct stat st {};
  if (calls_.Fstat(fd_, st) != 0) return lastCount_;
  const auto records = static_cast<std::uint64_t>(st.st_size) / recordSize_;
  // Record indexes are 32-bit, so a larger count is capped instead of wrapping to a negative one.
  lastCount_ = records > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(records);
  return lastCount_;
}

bool BaseFile::PathNamesOpenFile(WriteRefusal& problem) {
  struct stat named {};
  int result = 0;
  do {
    result = calls_.Stat(path_.c_str(), named);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    problem = errno == ENOENT ? WriteRefusal::Of(WriteRefusal::Kind::baseGone)
                              : WriteRefusal::Of(WriteRefusal::Kind::io, errno);
    return false;
  }
  // Both must match, because an inode number is unique only within its device.
  if (named.st_dev == device_ && named.st_ino == inode_) return true;
  problem = WriteRefusal::Of(WriteRefusal::Kind::replaced);
  return false;
}

bool BaseFile::FollowPath(WriteRefusal& problem, bool& replaced) {
  replaced = false;
  if (PathNamesOpenFile(problem)) return true;
  // Only a replaced file is worth opening; for a path that is gone or cannot be examined, problem
  // already says why.
  if (problem.kind != WriteRefusal::Kind::replaced) return false;
  struct stat st {};
  std::string error;
  const int fd = OpenChecked(calls_, path_, recordSize_, st, error);
  if (fd < 0) {
    problem = WriteRefusal::Of(WriteRefusal::Kind::baseUnusable);
    return false;
  }
  // The old descriptor is closed only once the new file has passed its checks, so a failure above
  // leaves the object on the file it had.
  calls_.Close(fd_);
  fd_ = fd;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  replaced = true;
  // Clears the refusal PathNamesOpenFile set, as the switch succeeded.
  problem = {};
  Count();
  return true;
}

off_t BaseFile::RecordOffset(std::int32_t index) const {
  // Both factors are widened before multiplying: record 3000000 of 1000 bytes starts at
  // 3000000000, more than a signed 32-bit product can hold.
  return static_cast<off_t>(index) * static_cast<off_t>(recordSize_);
}

bool BaseFile::ReadRange(std::uint8_t* buffer, std::size_t count, off_t offset) {
  return ReadWhole(calls_, fd_, buffer, count, offset);
}

bool BaseFile::WriteRange(const std::uint8_t* buffer, std::size_t count, off_t offset) {
  return WriteWhole(calls_, fd_, buffer, count, offset);
}

bool BaseFile::Sync() { return SyncData(calls_, fd_); }

bool BaseFile::Size(off_t& size) {
  struct stat st {};
  if (calls_.Fstat(fd_, st) != 0) return false;
  size = st.st_size;
  return true;
}

bool BaseFile::Truncate(off_t length) {
  int result = 0;
  // A signal may interrupt the call, so EINTR repeats it; another error ends the loop with errno
  // left for the caller.
  while ((result = calls_.Ftruncate(fd_, length)) != 0 && errno == EINTR) {
  }
  return result == 0;
}
