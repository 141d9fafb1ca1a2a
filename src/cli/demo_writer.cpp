/*
 * Writes the demo records to a temporary file beside the target and renames it into place, so a
 * reader of the target path does not meet a half-written base. MakeDemoBase runs the steps in
 * order and keeps the first error; after a failure the later steps are skipped, except for closing
 * and removing the temporary file.
 */
#include "cli/demo_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/demo_base.h"
#include "records/user_record.h"

namespace {

bool MakeDirectory(const std::string& dir, std::string& error) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return true;
  if (::mkdir(dir.c_str(), 0777) == 0) return true;
  error = "cannot create " + dir + ": " +
          (errno == ENOENT ? std::string("its parent directory does not exist") : std::strerror(errno));
  return false;
}

// A write may take fewer bytes than asked, so the loop goes on from done until the record is
// complete.
bool WriteAllTo(int fd, const std::vector<UserRecord>& records) {
  for (const UserRecord& record : records) {
    const auto* bytes = record.Bytes();
    std::size_t done = 0;
    while (done < kUserRecordSize) {
      const ssize_t n = ::write(fd, bytes + done, kUserRecordSize - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
  }
  return true;
}

// The mode a file created with 0666 would get under the process's umask.
mode_t CreatedFileMode() {
  // The mask can only be read by setting it, so it is zero for a moment for the whole process. A
  // mask of 022 gives mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

bool MakeDemoBase(const std::string& dir, const std::string& usersPath, std::string& error) {
  if (!MakeDirectory(dir, error)) return false;
  std::string temporary = usersPath + ".XXXXXX";
  // Replaces the X's in temporary itself, which then holds the real name for the rename and the
  // unlink.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot create a file in " + dir + ": " + std::strerror(errno);
    return false;
  }
  // The first step that fails names the error.
  int failure = 0;
  const auto step = [&failure](bool done) {
    // EIO stands in when errno is 0, so a failed step cannot pass as success.
    if (!done && failure == 0) failure = errno != 0 ? errno : EIO;
  };
  // The temporary file starts out readable and writable by its owner alone.
  step(::fchmod(fd, CreatedFileMode()) == 0);
  if (failure == 0) step(WriteAllTo(fd, DemoUserBase()));
  if (failure == 0) step(::fsync(fd) == 0);
  // Runs after a failure too, so that the descriptor is released.
  step(::close(fd) == 0);
  if (failure == 0) step(::rename(temporary.c_str(), usersPath.c_str()) == 0);
  if (failure != 0) {
    error = "cannot write the demo user base " + usersPath + ": " + std::strerror(failure);
    ::unlink(temporary.c_str());
  }
  const bool ok = failure == 0;
  return ok;
}
