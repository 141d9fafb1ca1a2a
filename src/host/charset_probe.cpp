#include "host/charset_probe.h"


namespace {

// Back to column 1, é (U+00E9, the bytes C3 A9: neither of them a C1
// control to a terminal of 8-bit glyphs), then the cursor report request.
constexpr std::string_view kProbe = "\r\xc3\xa9\x1b[6n";
// Back to column 1 and the line erased.
constexpr std::string_view kErase = "\r\x1b[K";

enum class Match { no, partial, whole };

// The most digits of a row or a column in a report: a number longer than
// any screen's is a key sequence, not a report.
constexpr int kMostDigits = 5;

// Whether text is a cursor position report, ESC [ digits ; digits R, or
// the start of one.
Match CursorReport(std::string_view text) {
  if (text.empty() || text[0] != '\x1b') return Match::no;
  if (text.size() == 1) return Match::partial;
  if (text[1] != '[') return Match::no;
  int part = 0;    // 0: the row, 1: the column
  int digits = 0;  // of the part under way
  for (std::size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > kMostDigits) return Match::no;
    } else if (c == ';' && part == 0 && digits > 0) {
      part = 1;
      digits = 0;
    } else if (c == 'R' && part == 1 && digits > 0) {
      return i + 1 == text.size() ? Match::whole : Match::no;
    } else {
      return Match::no;
    }
  }
  return Match::partial;
}

// The column of a whole report (at most kMostDigits digits).
int ReportedColumn(std::string_view report) {
  int column = 0;
  for (std::size_t i = report.find(';') + 1; report[i] != 'R'; ++i) column = column * 10 + (report[i] - '0');
  return column;
}

}  // namespace

CharsetQuestion AskCharset(const std::function<void(std::string_view)>& write, const std::function<long()>& nowMs,
                           int timeoutMs) {
  write(kProbe);
  return CharsetQuestion{nowMs() + timeoutMs};
}

CharsetProbe ReadCharsetAnswer(const CharsetQuestion& question, const std::function<void(std::string_view)>& write,
                               ByteSource& source, const std::function<long()>& nowMs) {
  CharsetProbe probe;
  const long deadline = question.deadline;
  // Come late, only what is there already is read.
  const bool late = nowMs() >= deadline;
  std::string candidate;  // bytes that may be the start of the report
  for (;;) {
    const long remaining = late ? 0 : deadline - nowMs();
    if (remaining <= 0 && !late) break;
    const int byte = source.Read(static_cast<int>(remaining));
    if (byte == ByteSource::kNoByte) break;
    candidate.push_back(static_cast<char>(byte));
    const Match match = CursorReport(candidate);
    if (match == Match::partial) continue;
    if (match == Match::whole) {
      const int column = ReportedColumn(candidate);
      if (column == 2) probe.charset = Charset::utf8;
      if (column == 3) probe.charset = Charset::cp437;
      candidate.clear();
      break;
    }
    // Not a report: typed keys. An ESC that broke a candidate off may
    // begin the report itself.
    if (candidate.size() > 1 && candidate.back() == '\x1b') {
      probe.typed.append(candidate, 0, candidate.size() - 1);
      candidate.erase(0, candidate.size() - 1);
    } else {
      probe.typed += candidate;
      candidate.clear();
    }
  }
  probe.typed += candidate;
  write(kErase);
  return probe;
}

CharsetProbe ProbeCharset(const std::function<void(std::string_view)>& write, ByteSource& source,
                          const std::function<long()>& nowMs, int timeoutMs) {
  return ReadCharsetAnswer(AskCharset(write, nowMs, timeoutMs), write, source, nowMs);
}

int ReplayedInput::Read(int timeoutMs) {
  if (next_ < first_.size()) return static_cast<unsigned char>(first_[next_++]);
  return source_.Read(timeoutMs);
}
