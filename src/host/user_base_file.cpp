#include "host/user_base_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

std::unique_ptr<FileUserBase> FileUserBase::Open(const std::string& path, std::size_t recordSize,
                                                 std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open user base " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "user base " + path + " is not a regular file";
    ::close(fd);
    return nullptr;
  }
  if (static_cast<std::uint64_t>(st.st_size) % recordSize != 0) {
    error = "user base " + path + " holds " + std::to_string(st.st_size) +
            " bytes, not a whole number of " + std::to_string(recordSize) + "-byte records";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileUserBase>(new FileUserBase(fd, recordSize));
}

FileUserBase::~FileUserBase() { ::close(fd_); }

std::int32_t FileUserBase::Count() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  const auto records = static_cast<std::uint64_t>(st.st_size) / recordSize_;
  return records > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(records);
}

namespace {

bool ReadAll(int fd, std::uint8_t* buffer, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const std::uint8_t* buffer, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool FileUserBase::Read(std::int32_t index, std::uint8_t* buffer) {
  lastRead_ = -1;
  if (index < 0 || index >= Count()) return false;
  std::memset(buffer, 0, kBufferSize);
  if (!ReadAll(fd_, buffer, recordSize_, static_cast<off_t>(index) * static_cast<off_t>(recordSize_))) {
    return false;
  }
  lastRead_ = index;
  return true;
}

bool FileUserBase::Write(const std::uint8_t* buffer) {
  if (lastRead_ < 0 || lastRead_ >= Count()) return false;
  if (!WriteAll(fd_, buffer, recordSize_, static_cast<off_t>(lastRead_) * static_cast<off_t>(recordSize_))) {
    return false;
  }
  return ::fdatasync(fd_) == 0;
}
