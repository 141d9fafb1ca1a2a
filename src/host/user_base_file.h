// The user base as a file of fixed-length records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/host.h"

class FileUserBase : public UserBase {
 public:
  // Opens path for reading and writing; nullptr with error set on failure.
  static std::unique_ptr<FileUserBase> Open(const std::string& path, std::size_t recordSize, std::string& error);
  ~FileUserBase() override;

  std::int32_t Count() override;
  bool Read(std::int32_t index, std::uint8_t* buffer) override;
  bool Write(const std::uint8_t* buffer) override;

  std::size_t recordSize() const { return recordSize_; }

 private:
  FileUserBase(int fd, std::size_t recordSize) : fd_(fd), recordSize_(recordSize) {}

  int fd_;
  std::size_t recordSize_;
  std::int32_t lastRead_ = -1;  // the record last read whole, or -1
};
