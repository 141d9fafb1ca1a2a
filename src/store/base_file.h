// The user-base file itself: opened and checked as a base of fixed-length
// records, counted, read and written a span at a time, and followed to the
// file its path names when another is put in its place (renamed over it by
// a packer or a restore). Every call goes through the system-call seam.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "os/system_calls.h"
#include "store/write_refusal.h"

class BaseFile {
 public:
  // Opens path for reading and writing and checks that it is a user base
  // of recordSize-byte records; nullptr with error set on failure.
  static std::unique_ptr<BaseFile> Open(const std::string& path, std::size_t recordSize, std::string& error,
                                        SystemCalls& calls);
  ~BaseFile();
  BaseFile(const BaseFile&) = delete;
  BaseFile& operator=(const BaseFile&) = delete;

  // The whole records in the open file (a partial record at its end is not
  // counted), or those it held when last looked at if it cannot be.
  std::int32_t Count();
  // Whether the path names the open file; false with problem set when it
  // does not or cannot be looked at.
  bool PathNamesOpenFile(WriteRefusal& problem);
  // Makes the open file the one the path names, opening it afresh when the
  // path names another file by now (replaced says so); false with problem
  // set when the path names nothing that can be used.
  bool FollowPath(WriteRefusal& problem, bool& replaced);

  off_t RecordOffset(std::int32_t index) const;
  // count bytes at offset; false with errno set (0 when the file ends
  // first).
  bool ReadRange(std::uint8_t* buffer, std::size_t count, off_t offset);
  bool WriteRange(const std::uint8_t* buffer, std::size_t count, off_t offset);
  // Makes what was written durable.
  bool Sync();
  // The open file's length; false with errno set.
  bool Size(off_t& size);
  // Cuts the open file to length bytes.
  bool Truncate(off_t length);

  int fd() const { return fd_; }
  SystemCalls& calls() { return calls_; }
  std::size_t recordSize() const { return recordSize_; }
  const std::string& path() const { return path_; }
  uid_t owner() const { return owner_; }
  // The open file's identity, as journal entries name it.
  std::string Identity() const;

 private:
  BaseFile(SystemCalls& calls, int fd, const struct stat& st, std::string path, std::size_t recordSize);
  // Opens path and checks it as a user base of recordSize-byte records: the
  // descriptor and its status, or -1 with error set.
  static int OpenChecked(SystemCalls& calls, const std::string& path, std::size_t recordSize, struct stat& st,
                         std::string& error);

  SystemCalls& calls_;
  int fd_;
  dev_t device_;  // the open file, as the path named it when it was opened
  ino_t inode_;
  uid_t owner_;   // who owns it, who may own its journal too
  std::string path_;
  std::size_t recordSize_;
  std::int32_t lastCount_ = 0;
};
