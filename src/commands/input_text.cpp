#include "commands/input_text.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 16;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool InputText::Fill() {
  if (ended_) return false;
  buffer_.erase(0, at_);
  at_ = 0;
  const std::size_t old = buffer_.size();
  buffer_.resize(old + kBlock);
  errno = 0;
  const std::size_t n = std::fread(buffer_.data() + old, 1, kBlock, in_);
  buffer_.resize(old + n);
  readBytes_ += n;
  if (n < kBlock && std::ferror(in_) != 0) {
    failure_ = std::string("cannot read standard input: ") + std::strerror(errno != 0 ? errno : EIO);
    ended_ = true;
  } else if (n == 0) {
    ended_ = true;
  }
  return n > 0;
}

int InputText::FirstByte() {
  while (buffer_.size() - at_ < kByteOrderMark.size() && Fill()) {
  }
  if (std::string_view(buffer_).substr(at_).starts_with(kByteOrderMark)) at_ += kByteOrderMark.size();
  // Blank lines go; the blanks that begin the first line that is not blank
  // stay with it (a first CSV cell may be blank), unless there are more of
  // them than a line may hold.
  std::size_t i = at_;
  for (;;) {
    for (; i < buffer_.size(); ++i) {
      const char c = buffer_[i];
      if (c == '\n') {
        ++number_;
        at_ = i + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return static_cast<unsigned char>(c);
      } else if (i - at_ > kLongestLine) {
        at_ = i;
      }
    }
    i -= at_;
    if (!Fill()) return -1;
  }
}

InputText::Got InputText::NextLine(std::string& line) {
  line.clear();
  std::size_t scanned = 0;  // bytes from at_ known to hold no line feed
  for (;;) {
    const char* from = buffer_.data() + at_ + scanned;
    const void* feed = std::memchr(from, '\n', buffer_.size() - at_ - scanned);
    if (feed != nullptr) {
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.data());
      std::size_t length = end - at_;
      if (length > 0 && buffer_[end - 1] == '\r') --length;
      ++number_;
      const bool fits = length <= kLongestLine;
      if (fits) line.assign(buffer_, at_, length);
      at_ = end + 1;
      return fits ? Got::line : Got::tooLong;
    }
    scanned = buffer_.size() - at_;
    // Past the bound (a carriage return may still end it): read on to the
    // line's end, keeping no more than a block.
    if (scanned > kLongestLine + 1) {
      ++number_;
      for (;;) {
        at_ = buffer_.size();
        if (!Fill()) return Got::tooLong;
        if (const void* end = std::memchr(buffer_.data(), '\n', buffer_.size())) {
          at_ = static_cast<std::size_t>(static_cast<const char*>(end) - buffer_.data()) + 1;
          return Got::tooLong;
        }
      }
    }
    if (!Fill()) {
      if (at_ >= buffer_.size()) return Got::end;
      std::size_t length = buffer_.size() - at_;
      if (buffer_.back() == '\r') --length;
      ++number_;
      const bool fits = length <= kLongestLine;
      if (fits) line.assign(buffer_, at_, length);
      at_ = buffer_.size();
      return fits ? Got::line : Got::tooLong;
    }
  }
}

std::string_view InputText::Window() {
  if (at_ >= buffer_.size()) Fill();
  return std::string_view(buffer_).substr(at_);
}
