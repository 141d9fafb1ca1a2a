#include "commands/input_text.h"

#include <iconv.h>
#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 16;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// What a character that cannot be converted becomes: a byte that is never
// UTF-8, so that its line is refused as not being what it was said to be.
constexpr char kNotConverted = '\xFF';

// The names iconv knows the encodings by.
const char* IconvName(const std::string& encoding) {
  if (encoding == "cp1252") return "CP1252";
  if (encoding == "latin1") return "ISO-8859-1";
  if (encoding == "cp437") return "CP437";
  return nullptr;
}

}  // namespace

struct InputText::Decoder {
  Decoder(iconv_t open, std::string said, std::size_t smallest) : cd(open), name(std::move(said)), unit(smallest) {}
  ~Decoder() { ::iconv_close(cd); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  iconv_t cd;
  std::string name;       // as a message says it: "UTF-16", "cp1252"
  std::size_t unit;       // bytes of the smallest character
  std::string pending;    // the start of a character cut at a block's end
  std::string raw;
  std::string out;
};

InputText::InputText(std::FILE* in) : in_(in) {}
InputText::~InputText() = default;

bool InputText::SetEncoding(const std::string& encoding, std::string& why) {
  encoding_ = encoding;
  encodingGiven_ = true;
  if (encoding == "utf-8") return true;
  const char* name = IconvName(encoding);
  const iconv_t cd = name == nullptr ? reinterpret_cast<iconv_t>(-1) : ::iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    why = "cannot read " + encoding + " input: the C library's iconv does not convert from it";
    return false;
  }
  decoder_ = std::make_unique<Decoder>(cd, encoding, 1);
  return true;
}

bool InputText::IsUtf8Beyond(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

std::string InputText::NotUtf8(std::string_view text) const {
  if (IsUtf8(text)) return std::string();
  if (decoder_) return "is not valid " + decoder_->name;
  return encodingGiven_ ? "is not valid UTF-8" : "is not valid UTF-8; give --encoding (cp1252, latin1 or cp437)";
}

bool InputText::StartDecoding(std::string& why) {
  started_ = true;
  const std::string_view start(buffer_);
  const bool little = start.starts_with("\xFF\xFE");
  if (!little && !start.starts_with("\xFE\xFF")) return true;
  const iconv_t cd = ::iconv_open("UTF-8", little ? "UTF-16LE" : "UTF-16BE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    why = "cannot read UTF-16 input: the C library's iconv does not convert from it";
    return false;
  }
  decoder_ = std::make_unique<Decoder>(cd, "UTF-16", 2);
  buffer_.erase(0, 2);
  return true;
}

void InputText::Decode(std::size_t from, bool atEnd) {
  Decoder& d = *decoder_;
  d.raw = d.pending;
  d.raw.append(buffer_, from, std::string::npos);
  buffer_.resize(from);
  d.pending.clear();
  char* in = d.raw.data();
  std::size_t inLeft = d.raw.size();
  // A byte of input makes at most four of UTF-8 (a UTF-16 pair four of
  // four), so the output of a whole block fits at once.
  d.out.resize(4 * inLeft + 4);
  char* out = d.out.data();
  std::size_t outLeft = d.out.size();
  while (inLeft > 0) {
    if (::iconv(d.cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == EINVAL && !atEnd) {
      d.pending.assign(in, inLeft);  // the rest comes with the next block
      break;
    }
    // A byte that is no character (or a character cut by the input's end):
    // passed over, and marked.
    *out++ = kNotConverted;
    --outLeft;
    const std::size_t skip = std::min(inLeft, d.unit);
    in += skip;
    inLeft -= skip;
    ::iconv(d.cd, nullptr, nullptr, nullptr, nullptr);
  }
  buffer_.append(d.out.data(), d.out.size() - outLeft);
}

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
  if (!started_ && !StartDecoding(failure_)) {
    buffer_.resize(old);
    ended_ = true;
    return false;
  }
  if (decoder_) Decode(old, ended_ || n < kBlock);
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

std::string_view InputText::WindowToLineEnd() {
  std::size_t scanned = 0;  // bytes held from at_ known to hold no line feed
  for (;;) {
    const std::string_view held = std::string_view(buffer_).substr(at_);
    if (held.find('\n', scanned) != std::string_view::npos || held.size() > kLongestLine + 1) return held;
    scanned = held.size();
    if (!Fill()) return std::string_view(buffer_).substr(at_);
  }
}
