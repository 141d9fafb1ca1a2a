// CSV as RFC 4180 has it: cells separated by commas, a cell quoted when it
// holds a comma, a quote or a line break, quotes inside doubled. Lines are
// written ending in CRLF; the reader takes CRLF and LF alike.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Appends cell to line, quoted when it needs to be, with a comma before it
// unless it is the line's first.
void AppendCsvCell(std::string& line, std::string_view cell, bool first);

// Lines of a stream, read in large blocks.
class LineSource {
 public:
  explicit LineSource(std::FILE* in) : in_(in) {}
  // The next line without its line end (LF or CRLF); false at the end.
  bool Next(std::string& line);
  // The number of the line last returned, 1-based.
  long number() const { return number_; }

 private:
  bool Fill();

  std::FILE* in_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool ended_ = false;
  long number_ = 0;
};

// The records of a CSV stream.
class CsvReader {
 public:
  explicit CsvReader(LineSource& lines) : lines_(lines) {}
  // The cells of the next record; false at the end. line is the number of
  // the line it starts on. On a malformed record returns true with why set.
  bool Next(std::vector<std::string>& cells, long& line, std::string& why);

 private:
  LineSource& lines_;
  std::string text_;
};
