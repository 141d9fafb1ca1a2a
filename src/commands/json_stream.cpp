#include "commands/json_stream.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void JsonStream::Rescan() {
  pendingWhole_ = 0;
  rescan_ = true;
}

bool JsonStream::WholeLine(std::string_view window, std::string_view& line, std::size_t& take) const {
  const std::size_t feed = window.find('\n');
  if (feed == std::string_view::npos || feed > kLongestLine + 1) return false;
  line = window.substr(0, feed);
  take = feed + 1;
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t last = line.find_last_not_of(" \t\r");
  if (line.empty() || line[0] != '{' || last == std::string_view::npos || line[last] != '}') return false;
  return line.size() <= kLongestLine;
}

bool JsonStream::PassOverBlanks() {
  for (std::string_view view = input_.Window(); !view.empty(); view = input_.Window()) {
    std::size_t i = 0;
    while (i < view.size() && IsBlank(view[i])) {
      if (view[i] == '\n') {
        ++lineEnds_;
        atLineStart_ = true;
        rescan_ = false;
      }
      ++i;
    }
    input_.Take(i);
    if (i < view.size()) return true;
  }
  return false;
}

void JsonStream::Begin(Kind kind) {
  inValue_ = true;
  kind_ = kind;
  value_.clear();
  valueBytes_ = 0;
  valueLine_ = lineEnds_ + 1;
  depth_ = 0;
  inString_ = false;
  escaped_ = false;
  afterLineFeed_ = false;
  atLineStart_ = false;
}

JsonStream::Got JsonStream::Next(std::string& text, long& line, bool& wholeLine) {
  wholeLine = false;
  if (pendingWhole_ > 0) {
    input_.Take(pendingWhole_);
    pendingWhole_ = 0;
    ++lineEnds_;
    atLineStart_ = true;
  }
  for (;;) {
    if (inValue_) {
      std::string_view view = input_.Window();
      if (view.empty()) return Ended(text, line);
      std::size_t i = 0;
      const bool ended = Walk(view, i);
      input_.Take(i);
      if (ended) return Ended(text, line);
      continue;
    }
    if (!PassOverBlanks()) {
      if (!inArray_) return Got::end;
      inArray_ = false;
      line = arrayLine_;
      return Got::unclosedArray;
    }
    if (!inArray_ && atLineStart_ && !rescan_) {
      std::string_view whole;
      std::size_t take = 0;
      if (WholeLine(input_.WindowToLineEnd(), whole, take)) {
        text.assign(whole);
        line = lineEnds_ + 1;
        wholeLine = true;
        pendingWhole_ = take;
        return Got::value;
      }
    }
    const char c = input_.Window()[0];
    if (inArray_ && (c == ',' || c == ']')) {
      // Commas between elements are not judged: one missing or too many
      // loses nothing.
      inArray_ = c == ',';
      input_.Take(1);
      continue;
    }
    if (!inArray_ && c == '[') {
      inArray_ = true;
      sawArray_ = true;
      arrayLine_ = lineEnds_ + 1;
      atLineStart_ = false;
      input_.Take(1);
      continue;
    }
    if (c == '{' || (inArray_ && c == '[')) {
      Begin(Kind::bracketed);
    } else if (inArray_ && c == '"') {
      Begin(Kind::string);
    } else {
      Begin(inArray_ ? Kind::scalar : Kind::restOfLine);
    }
  }
}

bool JsonStream::Walk(std::string_view view, std::size_t& i) {
  const std::size_t from = i;
  bool ended = false;
  while (i < view.size() && !ended) {
    const char c = view[i];
    if (afterLineFeed_) {
      afterLineFeed_ = false;
      // The next JSON Lines object: the one under way ends before it.
      if (c == '{' && kind_ == Kind::bracketed) {
        ended = true;
        break;
      }
    }
    if ((kind_ == Kind::scalar && (c == ',' || c == ']' || IsBlank(c))) || (kind_ == Kind::restOfLine && c == '\n')) {
      ended = true;
      break;
    }
    ++i;
    if (c == '\n') {
      ++lineEnds_;
      afterLineFeed_ = true;
      rescan_ = false;
    }
    if (kind_ == Kind::scalar || kind_ == Kind::restOfLine) continue;
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
        ended = depth_ == 0;
      }
    } else if (c == '"') {
      inString_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      ended = --depth_ <= 0;
    }
  }
  const std::size_t taken = i - from;
  if (valueBytes_ + taken <= kLongestLine) value_.append(view.substr(from, taken));
  valueBytes_ += taken;
  return ended;
}

JsonStream::Got JsonStream::Ended(std::string& text, long& line) {
  inValue_ = false;
  line = valueLine_;
  if (afterLineFeed_) atLineStart_ = true;
  if (valueBytes_ > kLongestLine) {
    text.clear();
    return Got::tooLong;
  }
  // A value cut at a line (or the input's end) loses its white space there.
  while (!value_.empty() && IsBlank(value_.back())) value_.pop_back();
  text.swap(value_);
  return Got::value;
}
