// Helpers of the user-base tests: how long a lock was waited for, a
// user-base file to open, the versions of a record that the concurrency
// tests write, and a file put in a user base's place.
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
#include "support/base_dir.h"
#include "support/fault_calls.h"
#include "records/field_codec.h"
#include "test_host.h"

// How long a read or write waited for a lock held by another program:
// released after releaseAfter pauses, or, when it was given up (done is
// false), the whole wait and less than one pause more; no pause at all when
// the way was free.
inline void ExpectLockWait(const FaultCalls& ops, int releaseAfter, bool done) {
  if (releaseAfter > 0) {
    EXPECT_EQ(ops.pauses, releaseAfter);
  } else if (!done) {
    EXPECT_GE(ops.nowMs, FileUserBase::kLockWaitMs);
    EXPECT_LT(ops.nowMs, FileUserBase::kLockWaitMs + FileUserBase::kLongestPauseMs);
  } else {
    EXPECT_EQ(ops.pauses, 0);
  }
}

// A hook for FaultCalls::beforeFlock: at the first exclusive flock a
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
