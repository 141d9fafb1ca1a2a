// The user base as a file of fixed-length records, shared with the BBS and
// with other editors: every read is made under a shared lock on the
// record's byte range, every write under an exclusive one, and a write
// merges the editor's changes into whatever the file holds by then.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

// The system calls the user-base file is made of, one virtual per call, so
// that tests can fail any of them. The defaults are the plain POSIX calls;
// each returns what the call returns and leaves errno as the call left it.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int Open(const char* path, int flags);
  virtual int Close(int fd);
  virtual int Fstat(int fd, struct stat& st);
  virtual ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset);
  virtual ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset);
  virtual int Fdatasync(int fd);
  // fcntl(fd, F_OFD_SETLK, &lock): never waits.
  virtual int SetLock(int fd, struct flock& lock);
  // The monotonic clock that bounds the wait for a lock, and the pause
  // between two tries.
  virtual std::int64_t NowMs();
  virtual void PauseMs(int milliseconds);

  // The plain POSIX calls, for everyone who does not inject faults.
  static FileOps& Posix();
};

class FileUserBase : public UserBase {
 public:
  // How long a read or a write waits for its lock before it fails.
  static constexpr std::int64_t kLockWaitMs = 3000;
  // The pauses between two tries for a lock grow from the first to the
  // longest.
  static constexpr int kFirstPauseMs = 1;
  static constexpr int kLongestPauseMs = 50;

  // Opens path for reading and writing and checks that it is a user base
  // of recordSize-byte records; nullptr with error set on failure.
  static std::unique_ptr<FileUserBase> Open(const std::string& path, std::size_t recordSize, std::string& error);
  // The same, with every system call made through ops, which must outlive
  // the user base.
  static std::unique_ptr<FileUserBase> Open(const std::string& path, std::size_t recordSize, std::string& error,
                                            FileOps& ops);
  ~FileUserBase() override;

  // The whole records in the file; a partial record at its end is not
  // counted.
  std::int32_t Count() override;
  bool Read(std::int32_t index, std::uint8_t* buffer) override;
  bool Write(const std::uint8_t* buffer) override;
  // Whole records in one read of the file, without locks; the record last
  // read stays as it is.
  std::int32_t ReadRun(std::int32_t first, std::int32_t maxRecords, std::uint8_t* buffer, std::size_t size,
                       std::size_t& recordSize) override;

  std::size_t recordSize() const { return recordSize_; }

 private:
  FileUserBase(FileOps& ops, int fd, std::size_t recordSize);

  off_t RecordOffset(std::int32_t index) const;
  // Locks (type F_RDLCK or F_WRLCK) or unlocks (F_UNLCK) the record's
  // byte range, waiting at most kLockWaitMs for the lock.
  bool LockRecord(std::int32_t index, short type);
  void UnlockRecord(std::int32_t index);
  bool ReadRange(std::uint8_t* buffer, std::size_t count, off_t offset);
  bool WriteRange(const std::uint8_t* buffer, std::size_t count, off_t offset);
  // The write proper, under the record's exclusive lock.
  bool WriteLocked(const std::uint8_t* buffer);

  FileOps& ops_;
  int fd_;
  std::size_t recordSize_;
  std::int32_t lastCount_ = 0;
  std::int32_t lastRead_ = -1;       // the record last read whole, or -1
  std::vector<std::uint8_t> asRead_;  // its bytes as read (or as last written)
};
