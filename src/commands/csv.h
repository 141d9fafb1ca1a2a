// CSV as RFC 4180 has it: cells separated by commas (or by another
// separator, as spreadsheets in many locales write a semicolon or a tab),
// a cell quoted when it holds the separator, a quote or a line break,
// quotes inside doubled. Lines are written ending in CRLF; the reader takes
// CRLF and LF alike.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/input_text.h"

// Appends cell to line, quoted when it needs to be, with the separator
// before it unless it is the line's first.
void AppendCsvCell(std::string& line, std::string_view cell, bool first, char separator = ',');

// Which cells are quoted, for one separator: for cells written into the
// line in place, many of them.
class CsvQuoting {
 public:
  explicit CsvQuoting(char separator);
  // Quotes the cell that runs from start to the end of line, when it needs
  // to be.
  void QuoteFrom(std::string& line, std::size_t start) const;

 private:
  std::array<bool, 256> special_{};  // the bytes that make a cell quoted
};

// The records of CSV input. A record, over as many lines as its quoted
// cells go on, may hold kLongestLine bytes; a longer one is read past and
// not kept.
class CsvReader {
 public:
  // separator 0: the header (the first record) says which, when exactly
  // one of comma, semicolon and tab stands between its cells, outside
  // quotes; a comma when none does.
  CsvReader(InputText& input, char separator);

  enum class Got { record, malformed, tooLong, end };
  // The cells of the next record. line is the number of the line it starts
  // on; malformed sets why, and the rest of that line is passed over.
  Got Next(std::vector<std::string>& cells, long& line, std::string& why);

  // The separator, once the header has been read.
  char separator() const { return separator_; }
  // Whether the header was refused for holding more than one separator
  // (its why says which).
  bool separatorsMixed() const { return separatorsMixed_; }

 private:
  // The reading of one record: what its bytes have come to so far.
  class Scan;

  // With the header whole: the separator it was found to use (seen: the
  // separators met in it, by their place among those a header may use), and
  // got, or malformed with why set when it used more than one.
  Got Settled(Got got, unsigned seen, std::string& why);
  // Takes the bytes up to the next line end and it.
  void PassOverLine();

  InputText& input_;
  char separator_;
  // The bytes that end a run of a cell's bytes outside quotes, and inside.
  std::array<bool, 256> plainStops_{};
  std::array<bool, 256> quotedStops_{};
  bool finding_;  // the header is read, and its separator still to be found
  bool separatorsMixed_ = false;
  long number_;   // line ends taken
};
