// Standard input as import reads it: in blocks of a bounded size, turned
// into UTF-8 from the encoding it is written in, a UTF-8 byte order mark
// at the start passed over (spreadsheets write one), the
// first byte that is not white space looked at before anything else is
// taken, and lines bounded: a line longer than kLongestLine is passed over
// as it streams by, never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// The most bytes a line of input (or a CSV record over several lines)
// may hold, its line end not counted.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

class InputText {
 public:
  explicit InputText(std::FILE* in);
  ~InputText();
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;

  // Before anything is read: reads the input as written in encoding
  // ("utf-8", the default; "cp1252", "latin1" or "cp437", converted to
  // UTF-8 by the C library's iconv). Whatever is given, input that starts
  // with a UTF-16 byte order mark (as a spreadsheet's "Unicode text" does)
  // is read as UTF-16. false with why set when the C library cannot
  // convert from encoding.
  bool SetEncoding(const std::string& encoding, std::string& why);
  // Why text, of a line of the input, cannot be taken because it is not
  // UTF-8, once converted: "is not valid UTF-8; give --encoding ..." (or
  // "is not valid cp1252" for input said to be written so, and holding a
  // byte that is none of it); empty when text is UTF-8.
  std::string NotUtf8(std::string_view text) const;
  // Whether text is UTF-8 (NotUtf8 says why not); ASCII is told at once.
  static bool IsUtf8(std::string_view text) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, text.data() + i, 8);
      high |= eight;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ULL) == 0 || IsUtf8Beyond(text);
  }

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
  // The same, holding the rest of the line at least: up to and with its
  // line feed, or kLongestLine + 2 bytes of it, or to the input's end.
  std::string_view WindowToLineEnd();
  void Take(std::size_t n) { at_ += n; }

  // The bytes read in so far, taken or not.
  std::uint64_t readBytes() const { return readBytes_; }

  // Why the input could not be read, once it could not; empty otherwise
  // (the readers then see the end).
  const std::string& failure() const { return failure_; }

 private:
  static bool IsUtf8Beyond(std::string_view text);
  // Reads one more block behind what is held; false at the end.
  bool Fill();

  // Turns the bytes read from from on into UTF-8 in place (with what was
  // left of a character cut at the last block's end before them); at the
  // input's end, a character cut there is not valid.
  void Decode(std::size_t from, bool atEnd);
  // Looks at the first bytes read for a UTF-16 byte order mark.
  bool StartDecoding(std::string& why);

  struct Decoder;
  std::FILE* in_;
  std::unique_ptr<Decoder> decoder_;
  std::string encoding_ = "utf-8";  // as given
  bool encodingGiven_ = false;
  bool started_ = false;
  std::string buffer_;
  std::size_t at_ = 0;  // the first byte not taken
  bool ended_ = false;
  long number_ = 0;
  std::uint64_t readBytes_ = 0;
  std::string failure_;
};
