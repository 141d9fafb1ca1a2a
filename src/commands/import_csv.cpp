// import's CSV: a header of field names, then a record a line.
#include <algorithm>
#include <optional>
#include <set>

#include "commands/command_table.h"
#include "commands/csv.h"
#include "commands/import_lines.h"
#include "records/quoted_input.h"

namespace {

// The records of CSV import: a header naming the columns (one of them the
// record number's, or with --key name the name's), then a line a record.
class CsvImport {
 public:
  CsvImport(InputText& input, LineApplier& applier, char separator, bool byName)
      : input_(input), applier_(applier), csv_(input, separator), byName_(byName) {}

  int Run();
  // What the import's summary says of the cells and rows passed over.
  std::vector<std::string> Notes() const;

 private:
  // Reads the header and finds its columns; kDone, or kSomeRefused when
  // the header is refused.
  int Header();
  int Columns();
  // A header that is refused refuses every line under it: they are read,
  // counted and passed over.
  int RefuseAll(std::string_view field, const std::string& reason);
  // One record under the header, not a blank line.
  void Line(CsvReader::Got got);
  // The record the line's record number and name find; -1 when refused.
  std::int32_t RecordOf();

  static bool Blank(CsvReader::Got got, const std::vector<std::string>& cells) {
    return got == CsvReader::Got::record && cells.size() == 1 && cells[0].empty();
  }
  static bool Blank(const std::string& cell) {
    for (const char c : cell) {
      if (c != ' ' && c != '\t') return false;
    }
    return true;
  }
  // A row of separators alone, as a spreadsheet writes a row it has no
  // cells in.
  static bool OfSeparators(CsvReader::Got got, const std::vector<std::string>& cells) {
    return got == CsvReader::Got::record &&
           std::all_of(cells.begin(), cells.end(), [](const std::string& cell) { return cell.empty(); });
  }

  InputText& input_;
  LineApplier& applier_;
  CsvReader csv_;
  const bool byName_;
  std::vector<std::string> header_;
  // The columns of the record number and the name, and the field of every
  // column but the record number's.
  std::optional<std::size_t> recordColumn_;
  std::optional<std::size_t> nameColumn_;
  std::vector<const RecordField*> fields_;
  std::vector<ValueMode> modes_;  // by column, what its values do
  std::vector<std::string> cells_;
  std::vector<FieldValue> values_;
  long line_ = 0;
  long blankCells_ = 0;  // of lines that went through
  long separatorRows_ = 0;
  std::string why_;
};

int CsvImport::Run() {
  const int header = Header();
  if (header != kDone) return header;
  for (CsvReader::Got got; !applier_.Stopped() && (got = csv_.Next(cells_, line_, why_)) != CsvReader::Got::end;) {
    if (Blank(got, cells_)) continue;
    if (OfSeparators(got, cells_)) {
      ++separatorRows_;
      continue;
    }
    applier_.LineRead();
    Line(got);
  }
  return applier_.Status();
}

std::vector<std::string> CsvImport::Notes() const {
  std::vector<std::string> notes;
  if (blankCells_ > 0) notes.push_back(Counted(blankCells_, "blank cell left as it was", "blank cells left as they were"));
  if (separatorRows_ > 0) {
    notes.push_back(Counted(separatorRows_, "row of separators alone passed over", "rows of separators alone passed over"));
  }
  return notes;
}

int CsvImport::Header() {
  switch (csv_.Next(header_, line_, why_)) {
    case CsvReader::Got::end:
      if (input_.failure().empty()) applier_.Refuse(0, -1, "", "the input is empty: no header line");
      return kSomeRefused;
    case CsvReader::Got::tooLong:
      return RefuseAll("", "the header line " + kTooLong);
    case CsvReader::Got::malformed:
      return RefuseAll("", csv_.separatorsMixed() ? why_ : "the header line is not CSV: " + why_);
    case CsvReader::Got::record:
      break;
  }
  return Columns();
}

int CsvImport::Columns() {
  for (const std::string& name : header_) {
    if (std::string bad = input_.NotUtf8(name); !bad.empty()) return RefuseAll("", "the header line " + bad);
  }
  fields_.assign(header_.size(), nullptr);
  modes_.assign(header_.size(), ValueMode::replace);
  std::set<std::string> seen;
  LineKeys keys;
  std::vector<std::string> unnamed;  // the columns' numbers, 1 for the first
  for (std::size_t i = 0; i < header_.size(); ++i) {
    if (header_[i].find_first_not_of(" \t") == std::string::npos) {
      unnamed.push_back(std::to_string(i + 1));
      continue;
    }
    if (!seen.insert(header_[i]).second) return RefuseAll(header_[i], "the header names this column twice");
    if (header_[i] == "record") {
      recordColumn_ = i;
      continue;
    }
    fields_[i] = keys.Take(header_[i], modes_[i], why_);
    if (fields_[i] == nullptr) return RefuseAll(header_[i], why_);
    if (header_[i] == "name") nameColumn_ = i;
  }
  if (byName_ && !nameColumn_) return RefuseAll("", "the header has no name column, which --key name finds records by");
  if (!byName_ && !recordColumn_) return RefuseAll("", "the header has no record column");
  if (!unnamed.empty()) {
    std::string list;
    for (std::size_t k = 0; k < unnamed.size(); ++k) {
      list += (k == 0 ? "" : k + 1 == unnamed.size() ? " and " : ", ") + unnamed[k];
    }
    ReportRefusal(line_, -1, "",
                  unnamed.size() == 1 ? "column " + list + " of the header has no name; passed over with its cells"
                                      : "columns " + list + " of the header have no name; passed over with their cells");
  }
  return kDone;
}

int CsvImport::RefuseAll(std::string_view field, const std::string& reason) {
  applier_.Refuse(line_, -1, field, reason);
  for (CsvReader::Got got; (got = csv_.Next(cells_, line_, why_)) != CsvReader::Got::end;) {
    if (!Blank(got, cells_)) applier_.LineRead();
  }
  return kSomeRefused;
}

void CsvImport::Line(CsvReader::Got got) {
  if (got == CsvReader::Got::tooLong) {
    applier_.Refuse(line_, -1, "", kTooLong);
    return;
  }
  if (got == CsvReader::Got::malformed) {
    applier_.Refuse(line_, -1, "", "not CSV: " + why_);
    return;
  }
  if (cells_.size() != header_.size()) {
    applier_.Refuse(line_, -1, "",
                    "has " + std::to_string(cells_.size()) + " cells; the header has " + std::to_string(header_.size()));
    return;
  }
  for (const std::string& cell : cells_) {
    if (!InputText::IsUtf8(cell)) {
      applier_.Refuse(line_, -1, "", input_.NotUtf8(cell));
      return;
    }
  }
  const std::int32_t index = RecordOf();
  if (index < 0) return;
  values_.clear();
  long blank = 0;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const RecordField* field = fields_[i];
    if (field == nullptr || (byName_ && i == *nameColumn_)) continue;
    // A blank cell of a field that no blank can stand for leaves it as it
    // is; a blank text is the empty text, and blank setup flags none set.
    if (field->kind != FieldKind::text && field->kind != FieldKind::setupFlags && modes_[i] == ValueMode::replace &&
        Blank(cells_[i])) {
      ++blank;
      continue;
    }
    values_.push_back(FieldValue{field, false, std::move(cells_[i]), nullptr, modes_[i]});
  }
  if (applier_.Apply(line_, index, values_)) blankCells_ += blank;
}

std::int32_t CsvImport::RecordOf() {
  std::int32_t index = -1;
  if (recordColumn_ && !(byName_ && cells_[*recordColumn_].empty())) {
    index = applier_.ByNumber(line_, cells_[*recordColumn_]);
    if (index < 0) return -1;
  }
  return byName_ ? applier_.Named(line_, cells_[*nameColumn_], index) : index;
}

}  // namespace

int ImportCsv(InputText& input, LineApplier& applier, char separator, bool byName, std::vector<std::string>& notes) {
  CsvImport import(input, applier, separator, byName);
  const int status = import.Run();
  notes = import.Notes();
  return status;
}
