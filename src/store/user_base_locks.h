// The locks of the user base: a record's byte range (open-file-description
// locks, which other descriptors of this process respect too) and the
// whole-file flock that some programs guard their writes with. Every wait
// for a lock is bounded; a writer kept waiting for the flock says so at the
// turnstile.
#pragma once

#include <cstdint>
#include <string>

#include "store/base_file.h"
#include "store/turnstile.h"
#include "store/write_refusal.h"

class BaseLocks {
 public:
  // How long a read or a write waits for its lock before it fails.
  static constexpr std::int64_t kLockWaitMs = 3000;
  // The wait in force: kLockWaitMs, or for the race loop among the tests,
  // which holds a lock past it on purpose, TARVIK_TEST_LOCK_WAIT_MS.
  static std::int64_t LockWaitMs();

  BaseLocks(BaseFile& file, Turnstile& turnstile) : file_(file), turnstile_(turnstile) {}

  // The deadline of a wait that starts now.
  std::int64_t Deadline() { return file_.calls().NowMs() + LockWaitMs(); }
  // Locks (type F_RDLCK or F_WRLCK) count records from first as one range,
  // waiting until the deadline at most (0: not at all); false with errno
  // set (EAGAIN when the wait ran out).
  bool LockRecords(std::int32_t first, std::int32_t count, short type, std::int64_t deadline);
  void UnlockRecords(std::int32_t first, std::int32_t count);
  // Takes the whole-file flock (LOCK_SH or LOCK_EX), waiting until the
  // deadline at most, or lets go of it.
  bool LockFile(int operation, std::int64_t deadline);
  void UnlockFile();
  // Takes the flock and the record's lock of one kind, with one deadline
  // for both; false with problem set.
  bool LockBoth(std::int32_t index, bool exclusive, WriteRefusal& problem);
  void UnlockBoth(std::int32_t index);
  // What another program holds that kept this one's locks out past the
  // wait, as a refusal names it: "a shared flock on the user base", "a
  // read lock on the record".
  std::string FlockHeld();
  std::string RecordLockHeld(std::int32_t first, std::int32_t count);

 private:
  // A lock (type F_RDLCK, F_WRLCK or F_UNLCK) of count records from first.
  struct flock RecordsLock(short type, std::int32_t first, std::int32_t count) const;

  BaseFile& file_;
  Turnstile& turnstile_;
};
