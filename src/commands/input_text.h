// Standard input as import reads it: in blocks of a bounded size, a UTF-8
// byte order mark at the start passed over (spreadsheets write one), the
// first byte that is not white space looked at before anything else is
// taken, and lines bounded: a line longer than kLongestLine is passed over
// as it streams by, never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The most bytes a line of input (or a CSV record over several lines)
// may hold, its line end not counted.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

class InputText {
 public:
  explicit InputText(std::FILE* in) : in_(in) {}

  // Before anything else is read: passes over a byte order mark and the
  // white space after it (counting the line ends among it), and returns the
  // next byte without taking it, or -1 when the input holds nothing more.
  int FirstByte();

  enum class Got { line, tooLong, end };
  // The next line without its line end (LF or CRLF). A line longer than
  // kLongestLine is read past and not kept: tooLong, line left empty.
  Got NextLine(std::string& line);
  // The number of the last line returned (1-based), or of the line ends
  // passed over so far.
  long number() const { return number_; }

  // For a reader that walks the bytes itself: the bytes not yet taken (read
  // in when none are held; empty at the end), and taking n of them. Line
  // ends taken this way are the reader's to count.
  std::string_view Window();
  void Take(std::size_t n) { at_ += n; }

  // The bytes read in so far, taken or not.
  std::uint64_t readBytes() const { return readBytes_; }

  // Why the input could not be read, once it could not; empty otherwise
  // (the readers then see the end).
  const std::string& failure() const { return failure_; }

 private:
  // Reads one more block behind what is held; false at the end.
  bool Fill();

  std::FILE* in_;
  std::string buffer_;
  std::size_t at_ = 0;  // the first byte not taken
  bool ended_ = false;
  long number_ = 0;
  std::uint64_t readBytes_ = 0;
  std::string failure_;
};
