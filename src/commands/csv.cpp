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
  const char special[] = {separator, '"', '\r', '\n'};
  if (cell.find_first_of(std::string_view(special, sizeof special)) == std::string_view::npos) {
    line.append(cell);
    return;
  }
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

CsvReader::Got CsvReader::Next(std::vector<std::string>& cells, long& line, std::string& why) {
  cells.clear();
  why.clear();
  line = number_ + 1;
  enum class State { start, plain, quoted, quote, closed };  // quote: a quote seen inside a quoted cell
  State state = State::start;
  std::string cell;
  std::size_t taken = 0;  // bytes of the record, its line ends among them
  bool any = false;
  bool pendingReturn = false;  // a carriage return, which a line feed may follow
  bool endedInCrLf = false;
  unsigned seen = 0;  // while finding: the separators met, by their place in kFoundSeparators
  auto isSeparator = [&](char c) {
    if (!finding_) return c == separator_;
    for (std::size_t k = 0; k < kFoundSeparators.size(); ++k) {
      if (c == kFoundSeparators[k]) {
        seen |= 1U << k;
        return true;
      }
    }
    return false;
  };
  std::size_t count = 0;  // cells ended
  auto keeping = [&] { return taken <= kLongestLine + 2 && count <= kMostCells; };
  auto endCell = [&] {
    ++count;
    if (keeping()) cells.push_back(std::move(cell));
    cell.clear();
  };
  // A whole record of more cells than are kept is malformed.
  auto whole = [&](Got got) {
    if (got != Got::record || count <= kMostCells) return got;
    cells.clear();
    why = "has more than " + std::to_string(kMostCells) + " cells";
    return Got::malformed;
  };
  // Whether c, outside quotes, ends the cell (a separator) or the record
  // too (a line feed); the cell is ended then.
  auto endsCell = [&](char c) {
    if (c != '\n' && !isSeparator(c)) return false;
    endCell();
    state = State::start;
    return true;
  };
  enum class Step { on, ended, malformed };
  // One byte (a line end as a line feed alone).
  auto step = [&](char c) -> Step {
    switch (state) {
      case State::quoted:
        if (c == '"') {
          state = State::quote;
        } else if (keeping()) {
          cell.push_back(c);
        }
        return Step::on;
      case State::quote:
        if (c == '"') {
          if (keeping()) cell.push_back('"');
          state = State::quoted;
          return Step::on;
        }
        state = State::closed;
        [[fallthrough]];
      case State::closed:
        if (endsCell(c)) return c == '\n' ? Step::ended : Step::on;
        why = "text after the closing quote of a cell";
        return Step::malformed;
      case State::start:
        if (c == '"') {
          state = State::quoted;
          return Step::on;
        }
        [[fallthrough]];
      case State::plain:
        if (endsCell(c)) return c == '\n' ? Step::ended : Step::on;
        if (c == '"') {
          why = "a quote inside a cell that is not quoted";
          return Step::malformed;
        }
        if (keeping()) cell.push_back(c);
        state = State::plain;
        return Step::on;
    }
    return Step::on;
  };
  // The record is whole: the separator settled once the header is read.
  auto settle = [&](Got got) {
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
      why = "the header line has " + names +
            " between its names; give --separator to say which one separates the cells";
      return Got::malformed;
    }
    return got;
  };
  Step last = Step::on;
  for (std::string_view view = input_.Window(); !view.empty(); view = input_.Window()) {
    std::size_t i = 0;
    while (i < view.size() && last == Step::on) {
      // A run of bytes that only go into the cell goes in whole.
      if (!pendingReturn && state != State::quote && state != State::closed) {
        const std::array<bool, 256>& stops = state == State::quoted ? quotedStops_ : plainStops_;
        std::size_t end = i;
        while (end < view.size() && !stops[static_cast<unsigned char>(view[end])]) ++end;
        if (end > i) {
          any = true;
          taken += end - i;
          if (keeping()) cell.append(view.data() + i, end - i);
          if (state == State::start) state = State::plain;
          i = end;
          continue;
        }
      }
      const char c = view[i++];
      any = true;
      ++taken;
      if (c == '\n') ++number_;
      if (pendingReturn) {
        pendingReturn = false;
        if (c == '\n') {
          endedInCrLf = true;
          last = step('\n');
          continue;
        }
        last = step('\r');
        if (last != Step::on) {
          --i;  // this byte belongs to the rest of the line
          --taken;
          if (c == '\n') --number_;
          break;
        }
      }
      if (c == '\r') {
        pendingReturn = true;
        continue;
      }
      endedInCrLf = false;
      last = step(c);
    }
    input_.Take(i);
    if (last == Step::ended) {
      const std::size_t length = taken - 1 - (endedInCrLf ? 1 : 0);
      return settle(whole(length > kLongestLine ? Got::tooLong : Got::record));
    }
    if (last == Step::malformed) {
      // The rest of the line goes with the malformed record (the byte found
      // malformed is never its line feed).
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
      settle(Got::malformed);
      return Got::malformed;
    }
  }
  // The end of the input; a carriage return there is a line end.
  if (!any) return Got::end;
  const std::size_t length = taken - (pendingReturn ? 1 : 0);
  if (state == State::quoted) {
    if (length > kLongestLine) return settle(Got::tooLong);
    why = "a quoted cell is not closed";
    settle(Got::malformed);
    return Got::malformed;
  }
  endCell();
  return settle(whole(length > kLongestLine ? Got::tooLong : Got::record));
}
