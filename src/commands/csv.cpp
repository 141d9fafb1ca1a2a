/*
 * Writes single CSV cells and reads records back from a stream in layers. Fill pulls blocks of 64
 * KiB into a buffer, the line source cuts that buffer at each LF, and the record reader walks a
 * line character by character, fetching further lines while a quoted cell stays open. Line numbers
 * come from the line source, so they also count the lines inside quoted cells.
 */
#include "commands/csv.h"

void AppendCsvCell(std::string& line, std::string_view cell, bool first) {
  if (!first) line.push_back(',');
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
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

bool LineSource::Fill() {
  if (ended_) return false;
  // The consumed front goes first, so the buffer holds no more than an unfinished line and the new
  // block. A short read is not the end; a read of 0 bytes is.
  buffer_.erase(0, at_);
  at_ = 0;
  const std::size_t old = buffer_.size();
  buffer_.resize(old + (1U << 16));
  const std::size_t n = std::fread(buffer_.data() + old, 1, 1U << 16, in_);
  buffer_.resize(old + n);
  if (n == 0) ended_ = true;
  return n > 0;
}

bool LineSource::Next(std::string& line) {
  for (;;) {
    const std::size_t end = buffer_.find('\n', at_);
    if (end != std::string::npos) {
      line.assign(buffer_, at_, end - at_);
      at_ = end + 1;
      break;
    }
    if (!Fill()) {
      // A last line without LF is still returned; after a final LF nothing is left over, so no
      // extra empty line appears.
      if (at_ >= buffer_.size()) return false;
      line.assign(buffer_, at_, std::string::npos);
      at_ = buffer_.size();
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++number_;
  return true;
}

bool CsvReader::Next(std::vector<std::string>& cells, long& line, std::string& why) {
  cells.clear();
  why.clear();
  if (!lines_.Next(text_)) return false;
  line = lines_.number();
  std::string cell;
  std::size_t i = 0;
  bool quoted = false;     // inside a quoted cell
  bool wasQuoted = false;  // the cell began with a quote
  for (;;) {
    if (i == text_.size()) {
      if (!quoted) break;
      // A quoted cell goes on over the line break.
      if (!lines_.Next(text_)) {
        why = "a quoted cell is not closed";
        return true;
      }
      // The break is kept as LF even where the input had CRLF, since the line source has already
      // taken off the CR.
      cell.push_back('\n');
      i = 0;
      continue;
    }
    const char c = text_[i++];
    if (quoted) {
      if (c != '"') {
        cell.push_back(c);
      } else if (i < text_.size() && text_[i] == '"') {
        cell.push_back('"');
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == ',') {
      cells.push_back(std::move(cell));
      cell.clear();
      wasQuoted = false;
    } else if (c == '"') {
      if (!cell.empty() || wasQuoted) {
        why = "a quote inside a cell that is not quoted";
        return true;
      }
      quoted = true;
      wasQuoted = true;
    } else if (wasQuoted) {
      why = "text after the closing quote of a cell";
      return true;
    } else {
      cell.push_back(c);
    }
  }
  // The last cell has no comma after it, so it is added here: a, gives two cells, and an empty
  // line gives one empty cell.
  cells.push_back(std::move(cell));
  return true;
}
