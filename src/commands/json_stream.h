// JSON input as jq reads it: values one after another, separated by any
// white space (one a line as JSON Lines, or pretty-printed over several
// lines as jq prints them), and top-level arrays of them (as `jq -s` and a
// spreadsheet's JSON export write), whose elements are taken as values.
//
// Each value is found by its brackets and strings alone, and handed on
// whole, with the number of the line it begins on, for a JSON parser to
// judge. A line that is one whole object (JSON Lines, the common case) is
// handed on unscanned first; only when the parser refuses it is it read
// value by value. Values are bounded as lines are: one of more than
// kLongestLine bytes is read past and not kept, whatever the length of the
// lines it is on.
//
// So that a damaged object cannot take the lines after it with it, an
// object still open when a line begins with "{" in its first column (the
// next JSON Lines object; jq indents what is nested) ends there. Where no
// value can begin (a stray word, a comma), the rest of that line is handed
// on as it is, for the parser to refuse.
#pragma once

#include <string>
#include <string_view>

#include "commands/input_text.h"

class JsonStream {
 public:
  // input's first byte has been looked at (InputText::FirstByte).
  explicit JsonStream(InputText& input) : input_(input), lineEnds_(input.number()) {}

  enum class Got {
    value,          // a value, or the rest of a line where none begins
    tooLong,        // a value longer than kLongestLine: passed over
    unclosedArray,  // the input ended inside a top-level array (line: where it began)
    end,
  };
  // The next value into text, line the number of the line it begins on.
  // wholeLine: text is a line taken whole without being scanned; if it is
  // not one JSON object, Rescan before the next call reads it again value
  // by value.
  Got Next(std::string& text, long& line, bool& wholeLine);
  void Rescan();

  // Whether a top-level array has been read (of any elements).
  bool sawArray() const { return sawArray_; }

 private:
  enum class Kind { bracketed, string, scalar, restOfLine };

  // Whether the line that begins here is one whole object, as JSON Lines
  // has it: its length (the line feed with it) in take.
  bool WholeLine(std::string_view window, std::string_view& line, std::size_t& take) const;
  // Passes over white space, counting line ends; false at the input's end.
  bool PassOverBlanks();
  void Begin(Kind kind);
  // Walks the value under way on from view[i]; true when it ended there.
  bool Walk(std::string_view view, std::size_t& i);
  Got Ended(std::string& text, long& line);

  InputText& input_;
  long lineEnds_;               // line ends taken
  bool atLineStart_ = true;     // nothing but white space taken since the last line end
  std::size_t pendingWhole_ = 0;  // a line given whole, still to be taken
  bool rescan_ = false;         // the line here is read value by value, not whole
  bool inArray_ = false;
  bool sawArray_ = false;
  long arrayLine_ = 0;
  // The value under way.
  bool inValue_ = false;
  Kind kind_ = Kind::bracketed;
  std::string value_;
  std::size_t valueBytes_ = 0;  // its length, kept or not
  long valueLine_ = 0;
  int depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  bool afterLineFeed_ = false;
};
