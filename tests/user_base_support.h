// Helpers of the user-base tests: file operations with a virtual clock and
// faults injected on demand, a user-base file to open, and the versions of
// a record that the concurrency tests write, and a file put in a user
// base's place.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/user_base_file.h"
#include "records/field_codec.h"
#include "test_host.h"

enum class FileOp { open, fstat, stat, pread, pwrite, fdatasync, lock, flock };

enum class Fault {
  none,
  eio,         // the call fails with EIO and does nothing
  enospc,      // a write or flush fails with ENOSPC and does nothing
  shortWrite,  // a write stores only the first half of its bytes
  eintr,       // an interruptible call fails with EINTR and does nothing
};

inline const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::none:
      return "none";
    case Fault::eio:
      return "EIO";
    case Fault::enospc:
      return "ENOSPC";
    case Fault::shortWrite:
      return "short write";
    case Fault::eintr:
      return "EINTR";
  }
  return "?";
}

class FaultFileOps : public FileOps {
 public:
  // Makes the n-th call from now (1-based) fail with fault, when the fault
  // can happen to that call; every other call goes through.
  void FailNth(Fault fault, int n) {
    fault_ = fault;
    failAt_ = n;
    calls = 0;
    fired = false;
  }

  // Calls since the last FailNth, and whether its fault was injected.
  int calls = 0;
  bool fired = false;
  // When set, decides the fault of every call instead of FailNth.
  std::function<Fault(FileOp, off_t offset)> decide;
  // The kind of call the fault was injected into; for a lock call, whether
  // it was an unlock.
  FileOp firedOp = FileOp::open;
  bool firedOnUnlock = false;
  // Called before every try for an exclusive lock.
  std::function<void()> beforeWriteLock;
  // Called before every flock call with its operation.
  std::function<void(int operation)> beforeFlock;

  // The virtual clock: it moves only when the user base pauses.
  std::int64_t nowMs = 0;
  int pauses = 0;
  std::function<void()> onPause;

  int Open(const char* path, int flags) override {
    if (const int error = ErrorFor(Next(FileOp::open, 0))) return Fail(error);
    return FileOps::Open(path, flags);
  }
  int Fstat(int fd, struct stat& st) override {
    if (const int error = ErrorFor(Next(FileOp::fstat, 0))) return Fail(error);
    return FileOps::Fstat(fd, st);
  }
  int Stat(const char* path, struct stat& st) override {
    if (const int error = ErrorFor(Next(FileOp::stat, 0))) return Fail(error);
    return FileOps::Stat(path, st);
  }
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    if (const int error = ErrorFor(Next(FileOp::pread, offset))) return Fail(error);
    return FileOps::Pread(fd, buffer, count, offset);
  }
  ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    const Fault fault = Next(FileOp::pwrite, offset);
    if (fault == Fault::shortWrite && count > 1) return FileOps::Pwrite(fd, buffer, count / 2, offset);
    if (const int error = ErrorFor(fault)) return Fail(error);
    return FileOps::Pwrite(fd, buffer, count, offset);
  }
  int Fdatasync(int fd) override {
    if (const int error = ErrorFor(Next(FileOp::fdatasync, 0))) return Fail(error);
    return FileOps::Fdatasync(fd);
  }
  int SetLock(int fd, struct flock& lock) override {
    if (lock.l_type == F_WRLCK && beforeWriteLock) beforeWriteLock();
    unlocking_ = lock.l_type == F_UNLCK;
    if (const int error = ErrorFor(Next(FileOp::lock, lock.l_start))) return Fail(error);
    return FileOps::SetLock(fd, lock);
  }
  int Flock(int fd, int operation) override {
    if (beforeFlock) beforeFlock(operation);
    unlocking_ = operation == LOCK_UN;
    if (const int error = ErrorFor(Next(FileOp::flock, 0))) return Fail(error);
    return FileOps::Flock(fd, operation);
  }
  std::int64_t NowMs() override { return nowMs; }
  void PauseMs(int milliseconds) override {
    ++pauses;
    nowMs += milliseconds;
    if (onPause) onPause();
  }

 private:
  static bool Applies(Fault fault, FileOp op) {
    switch (fault) {
      case Fault::none:
        return false;
      case Fault::eio:
        return true;
      case Fault::enospc:
        return op == FileOp::pwrite || op == FileOp::fdatasync;
      case Fault::shortWrite:
        return op == FileOp::pwrite;
      case Fault::eintr:
        return op != FileOp::fstat;
    }
    return false;
  }
  static int ErrorFor(Fault fault) {
    switch (fault) {
      case Fault::eio:
        return EIO;
      case Fault::enospc:
        return ENOSPC;
      case Fault::eintr:
        return EINTR;
      default:
        return 0;
    }
  }
  static int Fail(int error) {
    errno = error;
    return -1;
  }
  Fault Next(FileOp op, off_t offset) {
    ++calls;
    if (decide) return decide(op, offset);
    if (calls != failAt_ || !Applies(fault_, op)) return Fault::none;
    fired = true;
    firedOp = op;
    firedOnUnlock = (op == FileOp::lock || op == FileOp::flock) && unlocking_;
    return fault_;
  }

  Fault fault_ = Fault::none;
  int failAt_ = 0;
  bool unlocking_ = false;
};

// How long a read or write waited for a lock held by another program:
// released after releaseAfter pauses, or, when it was given up (done is
// false), the whole wait and less than one pause more; no pause at all when
// the way was free.
inline void ExpectLockWait(const FaultFileOps& ops, int releaseAfter, bool done) {
  if (releaseAfter > 0) {
    EXPECT_EQ(ops.pauses, releaseAfter);
  } else if (!done) {
    EXPECT_GE(ops.nowMs, FileUserBase::kLockWaitMs);
    EXPECT_LT(ops.nowMs, FileUserBase::kLockWaitMs + FileUserBase::kLongestPauseMs);
  } else {
    EXPECT_EQ(ops.pauses, 0);
  }
}

// A hook for FaultFileOps::beforeFlock: at the first exclusive flock a
// writer takes, another program (a second process) sets one field of the
// second record in path, so that its change lands between the writer's read
// and its write.
inline std::function<void(int operation)> AnotherProgramSetsAtFirstWrite(const std::string& path, const char* field,
                                                                        const char* value) {
  auto once = std::make_shared<bool>(false);
  return [once, path, field, value](int operation) {
    if (*once || (operation & LOCK_EX) == 0) return;
    *once = true;
    const pid_t child = ::fork();
    if (child == 0) {
      std::string error;
      auto users = FileUserBase::Open(path, kUserRecordSize, error);
      std::vector<std::uint8_t> record(UserBase::kBufferSize);
      std::string why;
      const bool ok = users && users->Read(1, record.data()) &&
                      SetFieldFromText(*FindRecordField(field), value, record.data(), why) &&
                      users->Write(record.data());
      ::_exit(ok ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
}

// Puts a new file with bytes in path's place, as a packer or a restore
// does: written under another name, then renamed over the old one.
inline void ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  WriteFileBytes(path + ".new", bytes);
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

// A user-base file in a temporary directory.
struct UserBaseFile {
  explicit UserBaseFile(const std::vector<UserRecord>& records, std::size_t size = kUserRecordSize)
      : path(dir.path() + "users.bin"), recordSize(size) {
    WriteFileBytes(path, UserBaseBytes(records, size));
  }
  // Opens the file; throws if it cannot, so that a test stops at once.
  std::unique_ptr<FileUserBase> Open(FileOps& ops = FileOps::Posix()) const {
    std::string error;
    auto users = FileUserBase::Open(path, recordSize, error, ops);
    if (!users) throw std::runtime_error(error);
    return users;
  }
  std::vector<std::uint8_t> Bytes() const { return ReadFileBytes(path); }
  // The stored bytes of record index.
  std::vector<std::uint8_t> Record(std::int32_t index) const {
    const std::vector<std::uint8_t> bytes = Bytes();
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(index) * recordSize);
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(recordSize));
  }
  std::vector<std::uint8_t> Expected(const UserRecord& record) const {
    return std::vector<std::uint8_t>(record.Bytes(), record.Bytes() + recordSize);
  }

  TempDir dir;
  std::string path;
  std::size_t recordSize;
};

// Version `seed` of a record: every byte but a few constant texts differs
// from one seed to the next, and netmailCredit holds the seed, so that a
// record read back names the version it claims to be.
inline UserRecord Version(std::uint32_t seed) {
  UserRecord record = SampleRecord(static_cast<int>(seed));
  SetText(record.name, "Version " + std::to_string(seed));
  record.netmailCredit.Set(seed);
  return record;
}

// Whether bytes hold one version whole; its seed in seed.
inline bool IsWholeVersion(const std::uint8_t* bytes, std::size_t size, std::uint32_t& seed) {
  UserRecord record{};
  std::memcpy(record.Bytes(), bytes, size);
  seed = record.netmailCredit.Get();
  const UserRecord expected = Version(seed);
  return std::memcmp(bytes, expected.Bytes(), size) == 0;
}
