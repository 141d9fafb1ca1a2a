#include "commands/csv.h"

#include <array>

namespace {

// The most cells a record may have (a user record has thirty fields): each
// costs a string kept, so a line of a megabyte of commas could cost tens of
// megabytes.
constexpr std::size_t kMostCells = 4096;

// The separators a header may be found to use.
constexpr std::array<char, 3> kFoundSeparators = {',', ';', '\t'};

std::string SeparatorName(char separator) {
  return separator == '\t' ? std::string("tab") : "'" + std::string(1, separator) + "'";
}

}  // namespace

void AppendCsvCell(std::string& line, std::string_view cell, bool first, char separator) {
  if (!first) line.push_back(separator);
  const std::size_t start = line.size();
  line.append(cell);
  CsvQuoting(separator).QuoteFrom(line, start);
}

CsvQuoting::CsvQuoting(char separator) {
  for (const char c : {separator, '"', '\r', '\n'}) special_[static_cast<unsigned char>(c)] = true;
}

void CsvQuoting::QuoteFrom(std::string& line, std::size_t start) const {
  const auto* at = reinterpret_cast<const unsigned char*>(line.data()) + start;
  const auto* end = reinterpret_cast<const unsigned char*>(line.data()) + line.size();
  while (at != end && !special_[*at]) ++at;
  if (at == end) return;
  if (line.find('"', start) == std::string::npos) {
    line.insert(start, 1, '"');
    line.push_back('"');
    return;
  }
  const std::string cell = line.substr(start);
  line.resize(start);
  line.push_back('"');
  for (char c : cell) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

CsvReader::CsvReader(InputText& input, char separator)
    : input_(input), separator_(separator == 0 ? ',' : separator), finding_(separator == 0), number_(input.number()) {
  for (const char c : {'"', '\r', '\n'}) quotedStops_[static_cast<unsigned char>(c)] = true;
  plainStops_ = quotedStops_;
  if (finding_) {
    for (const char c : kFoundSeparators) plainStops_[static_cast<unsigned char>(c)] = true;
  } else {
    plainStops_[static_cast<unsigned char>(separator_)] = true;
  }
}

class CsvReader::Scan {
 public:
  Scan(CsvReader& reader, std::vector<std::string>& cells, std::string& why)
      : reader_(reader), cells_(cells), why_(why) {}

  // Walks the input's windows to the record's end.
  Got Run();

 private:
  enum class State { start, plain, quoted, quote, closed };  // quote: a quote seen inside a quoted cell
  enum class Step { on, ended, malformed };

  // Walks view from i until a byte ends the record or finds it malformed,
  // or to the view's end; i is then the first byte not walked.
  Step Walk(std::string_view view, std::size_t& i);
  // Takes a run of bytes at i that only go into the cell, whole; false
  // when the byte at i is one to look at alone.
  bool TakeRun(std::string_view view, std::size_t& i);
  // One byte (a line end as a line feed alone).
  Step StepByte(char c);
  // Whether c, outside quotes, ends the cell (a separator) or the record
  // too (a line feed); the cell is ended then.
  bool EndsCell(char c);
  bool IsSeparator(char c);
  void EndCell();
  // Whether the record is still short enough for its cells to be kept.
  bool Keeping() const { return taken_ <= kLongestLine + 2 && count_ <= kMostCells; }
  // The input ended inside the record; a carriage return there is a line end.
  Got AtInputEnd();
  // A whole record of more cells than are kept is malformed.
  Got Whole(Got got);
  Got Settled(Got got) { return reader_.Settled(got, seen_, why_); }

  CsvReader& reader_;
  std::vector<std::string>& cells_;
  std::string& why_;
  State state_ = State::start;
  std::string cell_;
  std::size_t taken_ = 0;  // bytes of the record, its line ends among them
  std::size_t count_ = 0;  // cells ended
  bool any_ = false;
  bool pendingReturn_ = false;  // a carriage return, which a line feed may follow
  bool endedInCrLf_ = false;
  unsigned seen_ = 0;  // while finding: the separators met, by their place in kFoundSeparators
};

CsvReader::Got CsvReader::Next(std::vector<std::string>& cells, long& line, std::string& why) {
  cells.clear();
  why.clear();
  line = number_ + 1;
  return Scan(*this, cells, why).Run();
}

CsvReader::Got CsvReader::Scan::Run() {
  InputText& input = reader_.input_;
  for (std::string_view view = input.Window(); !view.empty(); view = input.Window()) {
    std::size_t i = 0;
    const Step last = Walk(view, i);
    input.Take(i);
    if (last == Step::ended) {
      const std::size_t length = taken_ - 1 - (endedInCrLf_ ? 1 : 0);
      return Settled(Whole(length > kLongestLine ? Got::tooLong : Got::record));
    }
    if (last == Step::malformed) {
      // The rest of the line goes with the malformed record (the byte found
      // malformed is never its line feed).
      reader_.PassOverLine();
      return Settled(Got::malformed);
    }
  }
  return AtInputEnd();
}

// The walk and the steps it takes per byte are declared inline: they are a
// CSV import's inner loop, and taken as calls of their own they cost the
// import some 7% more time.
inline CsvReader::Scan::Step CsvReader::Scan::Walk(std::string_view view, std::size_t& i) {
  Step last = Step::on;
  while (i < view.size() && last == Step::on) {
    if (TakeRun(view, i)) continue;
    const char c = view[i++];
    any_ = true;
    ++taken_;
    if (c == '\n') ++reader_.number_;
    if (pendingReturn_) {
      pendingReturn_ = false;
      if (c == '\n') {
        endedInCrLf_ = true;
        last = StepByte('\n');
        continue;
      }
      last = StepByte('\r');
      if (last != Step::on) {
        --i;  // this byte (not a line feed) belongs to the rest of the line
        --taken_;
        break;
      }
    }
    if (c == '\r') {
      pendingReturn_ = true;
      continue;
    }
    endedInCrLf_ = false;
    last = StepByte(c);
  }
  return last;
}

inline bool CsvReader::Scan::TakeRun(std::string_view view, std::size_t& i) {
  if (pendingReturn_ || state_ == State::quote || state_ == State::closed) return false;
  const std::array<bool, 256>& stops = state_ == State::quoted ? reader_.quotedStops_ : reader_.plainStops_;
  std::size_t end = i;
  while (end < view.size() && !stops[static_cast<unsigned char>(view[end])]) ++end;
  if (end == i) return false;
  any_ = true;
  taken_ += end - i;
  if (Keeping()) cell_.append(view.data() + i, end - i);
  if (state_ == State::start) state_ = State::plain;
  i = end;
  return true;
}

inline CsvReader::Scan::Step CsvReader::Scan::StepByte(char c) {
  switch (state_) {
    case State::quoted:
      if (c == '"') {
        state_ = State::quote;
      } else if (Keeping()) {
        cell_.push_back(c);
      }
      return Step::on;
    case State::quote:
      if (c == '"') {
        if (Keeping()) cell_.push_back('"');
        state_ = State::quoted;
        return Step::on;
      }
      state_ = State::closed;
      [[fallthrough]];
    case State::closed:
      if (EndsCell(c)) return c == '\n' ? Step::ended : Step::on;
      why_ = "text after the closing quote of a cell";
      return Step::malformed;
    case State::start:
      if (c == '"') {
        state_ = State::quoted;
        return Step::on;
      }
      [[fallthrough]];
    case State::plain:
      if (EndsCell(c)) return c == '\n' ? Step::ended : Step::on;
      if (c == '"') {
        why_ = "a quote inside a cell that is not quoted";
        return Step::malformed;
      }
      if (Keeping()) cell_.push_back(c);
      state_ = State::plain;
      return Step::on;
  }
  return Step::on;
}

inline bool CsvReader::Scan::EndsCell(char c) {
  if (c != '\n' && !IsSeparator(c)) return false;
  EndCell();
  state_ = State::start;
  return true;
}

inline bool CsvReader::Scan::IsSeparator(char c) {
  if (!reader_.finding_) return c == reader_.separator_;
  for (std::size_t k = 0; k < kFoundSeparators.size(); ++k) {
    if (c == kFoundSeparators[k]) {
      seen_ |= 1U << k;
      return true;
    }
  }
  return false;
}

inline void CsvReader::Scan::EndCell() {
  ++count_;
  if (Keeping()) cells_.push_back(std::move(cell_));
  cell_.clear();
}

CsvReader::Got CsvReader::Scan::AtInputEnd() {
  if (!any_) return Got::end;
  const std::size_t length = taken_ - (pendingReturn_ ? 1 : 0);
  if (state_ == State::quoted) {
    if (length > kLongestLine) return Settled(Got::tooLong);
    why_ = "a quoted cell is not closed";
    return Settled(Got::malformed);
  }
  EndCell();
  return Settled(Whole(length > kLongestLine ? Got::tooLong : Got::record));
}

CsvReader::Got CsvReader::Scan::Whole(Got got) {
  if (got != Got::record || count_ <= kMostCells) return got;
  cells_.clear();
  why_ = "has more than " + std::to_string(kMostCells) + " cells";
  return Got::malformed;
}

CsvReader::Got CsvReader::Settled(Got got, unsigned seen, std::string& why) {
  if (!finding_) return got;
  finding_ = false;
  plainStops_[','] = plainStops_[';'] = plainStops_['\t'] = false;
  std::string names;
  int kinds = 0;
  for (std::size_t k = 0; k < kFoundSeparators.size(); ++k) {
    if ((seen & (1U << k)) == 0) continue;
    separator_ = kFoundSeparators[k];
    names += (kinds == 0 ? "" : " and ") + SeparatorName(kFoundSeparators[k]);
    ++kinds;
  }
  if (kinds == 0) separator_ = ',';
  plainStops_[static_cast<unsigned char>(separator_)] = true;
  if (kinds > 1 && got == Got::record) {
    separatorsMixed_ = true;
    why = "the header line has " + names +
          " between its names; give --separator to say which one separates the cells";
    return Got::malformed;
  }
  return got;
}

void CsvReader::PassOverLine() {
  for (bool atEnd = false; !atEnd;) {
    const std::string_view rest = input_.Window();
    if (rest.empty()) break;
    const std::size_t feed = rest.find('\n');
    input_.Take(feed == std::string_view::npos ? rest.size() : feed + 1);
    if (feed != std::string_view::npos) {
      ++number_;
      atEnd = true;
    }
  }
}
