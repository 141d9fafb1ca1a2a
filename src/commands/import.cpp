// import: lines of JSON Lines or CSV applied to existing records, each
// found by its number or its name.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "commands/change_access.h"
#include "commands/command_table.h"
#include "commands/csv.h"
#include "commands/input_text.h"
#include "commands/json_library.h"
#include "commands/json_line.h"
#include "commands/json_stream.h"
#include "commands/line_applier.h"
#include "commands/progress.h"
#include "records/quoted_input.h"

namespace {

struct ImportOptions {
  std::string format;  // empty: found from the input's first byte
  std::string separator;
  std::string key = "record";
  std::string dateOrder;
  std::string encoding;  // empty: not given (UTF-8)
  bool rename = false;
  bool allowDuplicateName = false;
  bool dryRun = false;
  bool quiet = false;
  bool keepGoing = false;
};

const std::string kTooLong = "is longer than " + std::to_string(kLongestLine) + " bytes (1 MiB); passed over";

// The lines of JSON Lines import: each an object whose "record" gives the
// record's number (or whose "name" finds it, with --key name), the other
// members the fields' new values.
class JsonImport {
 public:
  JsonImport(InputText& input, LineApplier& applier, bool byName) : input_(input), applier_(applier), byName_(byName) {}

  // One value of the input (line the number of the line it begins on).
  // false, and nothing done, when it is a line taken whole that is not
  // one JSON object, to be read value by value instead.
  bool Value(long line, const std::string& text, bool wholeLine);

 private:
  using Member = std::vector<JsonMember>::const_iterator;

  Member Find(std::string_view key) const {
    return std::find_if(members_.cbegin(), members_.cend(), [&](const JsonMember& m) { return m.key == key; });
  }
  // The record the line's "record" and "name" find; -1 when refused.
  std::int32_t RecordOf(long line, const std::string& text, Member record, Member name);
  // The values of the line's other members into values_; false when one
  // is refused.
  bool ValuesOf(long line, const std::string& text, std::int32_t index, Member record, Member name);

  InputText& input_;
  LineApplier& applier_;
  const bool byName_;
  JsonLineReader reader_;
  std::vector<JsonMember> members_;
  std::vector<FieldValue> values_;
  LineKeys keys_;
  std::string why_;
};

// The parser's "at line K" of a value over several lines as the input's
// line; a value of one line keeps its own (line 1).
std::string AtInputLine(std::string why, const std::string& text, long first) {
  const std::string at = "at line ";
  const std::size_t place = why.find(at);
  if (text.find('\n') == std::string::npos || place == std::string::npos) return why;
  std::size_t end = place + at.size();
  long k = 0;
  while (end < why.size() && why[end] >= '0' && why[end] <= '9' && k < 100000000) k = k * 10 + (why[end++] - '0');
  return why.replace(place + at.size(), end - place - at.size(), std::to_string(first + k - 1));
}

bool JsonImport::Value(long line, const std::string& text, bool wholeLine) {
  if (std::string bad = input_.NotUtf8(text); !bad.empty()) {
    applier_.LineRead();
    applier_.Refuse(line, -1, "", bad);
    return true;
  }
  if (!reader_.Parse(text, members_, why_)) {
    if (wholeLine) return false;
    applier_.LineRead();
    applier_.Refuse(line, -1, "", AtInputLine(why_, text, line));
    return true;
  }
  applier_.LineRead();
  const Member record = Find("record");
  const Member name = Find("name");
  const std::int32_t index = RecordOf(line, text, record, name);
  if (index >= 0 && ValuesOf(line, text, index, record, name)) applier_.Apply(line, index, values_);
  return true;
}

std::int32_t JsonImport::RecordOf(long line, const std::string& text, Member record, Member name) {
  std::int32_t index = -1;
  if (record != members_.cend()) {
    if (!record->value.is_number()) {
      applier_.Refuse(line, -1, "record", QuotedInput(record->value.dump()) + " is not a record number");
      return -1;
    }
    const std::string written = record->value.is_number_float() ? NumberTextOf(text, "record") : record->value.dump();
    index = applier_.ByNumber(line, written);
    if (index < 0) return -1;
  }
  if (!byName_) {
    if (index < 0) applier_.Refuse(line, -1, "", "has no record number (\"record\")");
    return index;
  }
  if (name == members_.cend() || !name->value.is_string()) {
    applier_.Refuse(line, -1, "name",
                    name == members_.cend() ? "is not given, and --key name finds the record by it"
                                            : "takes a string, not " + std::string(name->value.type_name()));
    return -1;
  }
  return applier_.Named(line, name->value.get_ref<const std::string&>(), index);
}

bool JsonImport::ValuesOf(long line, const std::string& text, std::int32_t index, Member record, Member name) {
  const long number = static_cast<long>(index) + 1;
  values_.clear();
  keys_.Clear();
  for (Member m = members_.cbegin(); m != members_.cend(); ++m) {
    if (m == record || (byName_ && m == name)) continue;
    ValueMode mode = ValueMode::replace;
    std::string problem = "given twice";
    const RecordField* field =
        m->key == "record" || (byName_ && m->key == "name") ? nullptr : keys_.Take(m->key, mode, problem);
    if (field == nullptr) {
      applier_.Refuse(line, number, m->key, problem);
      return false;
    }
    // A number with a fraction or an exponent is quoted as written.
    values_.push_back(FieldValue{field, true, m->value.is_number_float() ? NumberTextOf(text, m->key) : std::string(),
                                 &m->value, mode});
  }
  return true;
}

int ImportJson(InputText& input, LineApplier& applier, bool byName) {
  JsonImport import(input, applier, byName);
  JsonStream stream(input);
  std::string text;
  bool any = false;
  long line = 0;
  bool wholeLine = false;
  for (JsonStream::Got got; !applier.Stopped() && (got = stream.Next(text, line, wholeLine)) != JsonStream::Got::end;) {
    switch (got) {
      case JsonStream::Got::tooLong:
        any = true;
        applier.LineRead();
        applier.Refuse(line, -1, "", kTooLong);
        break;
      case JsonStream::Got::unclosedArray:
        applier.Refuse(line, -1, "", "the array that begins here is not closed (the input ends inside it)");
        break;
      case JsonStream::Got::value:
        any = true;
        if (!import.Value(line, text, wholeLine)) stream.Rescan();
        break;
      case JsonStream::Got::end:
        break;
    }
  }
  if (!any && input.failure().empty()) {
    applier.Refuse(0, -1, "",
                   stream.sawArray() ? "the input is an empty array: no object to import"
                                     : "the input is empty: no line to import");
  }
  return applier.Status();
}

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
      return RefuseAll("", why_.starts_with("the header line") ? why_ : "the header line is not CSV: " + why_);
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

int ImportCsv(InputText& input, LineApplier& applier, char separator, bool byName, std::vector<std::string>& notes) {
  CsvImport import(input, applier, separator, byName);
  const int status = import.Run();
  notes = import.Notes();
  return status;
}

CommandRun DefineImport(CLI::App& app) {
  auto options = std::make_shared<ImportOptions>();
  app.add_option("--format", options->format,
                 "the input's form (default: JSON when it starts with { or [, CSV otherwise)")
      ->type_name("json|csv")
      ->check(CLI::IsMember({"json", "csv"}).description(""));
  AddSeparatorOption(app, options->separator, true);
  app.add_option("--key", options->key,
                 "what finds each line's record: its record number (the default) or its name, which one record "
                 "not flagged deleted must hold")
      ->type_name("record|name")
      ->check(CLI::IsMember({"record", "name"}).description(""));
  AddDateOrderOption(app, options->dateOrder);
  app.add_option("--encoding", options->encoding,
                 "how the input is written (default utf-8); input that starts with a UTF-16 byte order mark is read "
                 "as UTF-16 whatever is given")
      ->type_name("utf-8|cp1252|latin1|cp437")
      ->check(CLI::IsMember({"utf-8", "cp1252", "latin1", "cp437"}).description(""));
  app.add_flag("--rename", options->rename,
               "let a line rename its record (a line naming another caller than the record's is refused "
               "otherwise)");
  app.add_flag("--allow-duplicate-name", options->allowDuplicateName,
               "let a name be given that another record not flagged deleted holds");
  app.add_flag("--dry-run", options->dryRun, "say what would change and write nothing");
  app.add_flag("--quiet", options->quiet, "show no progress on a terminal (the summary is said still)");
  app.add_flag("--keep-going", options->keepGoing,
               "go on past a group of lines that another program's lock kept out whole (the import stops there "
               "otherwise)");
  app.footer(kFieldsFooter);
  return [options](const BaseOptions& base) {
    char separator = 0;
    std::string why;
    if (!SeparatorGiven(options->separator, separator, why)) return FailCommand(why);
    if (separator != 0 && options->format == "json") return FailCommand("--separator is for CSV input only");
    ChangeAccess access = OpenForChanges(base, "import", options->dryRun);
    if (access.failure != 0) return access.failure;
    const bool byName = options->key == "name";
    LineRules rules;
    rules.allowDuplicateName = options->allowDuplicateName;
    rules.renameNeedsSaying = !byName && !options->rename;
    rules.dateOrder = DateOrderOf(options->dateOrder);
    LineApplier applier(*access.reader, access.writer.get(), rules);
    applier.StopAtHeldGroup(!options->keepGoing);
    InputText input(stdin);
    if (!options->encoding.empty() && !input.SetEncoding(options->encoding, why)) return FailCommand(why);
    // The part done is told by the bytes read of a file; a pipe has no end
    // to tell by.
    struct stat st {};
    const double size = ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<double>(st.st_size) : 0;
    Progress progress("import", options->quiet, 0);
    applier.OnLine([&](long read) {
      progress.Update(static_cast<std::uint64_t>(read),
                      size > 0 ? std::min(1.0, static_cast<double>(input.readBytes()) / size) : -1);
    });
    const int first = input.FirstByte();
    bool json = options->format == "json";
    if (options->format.empty()) json = separator == 0 && (first == '{' || first == '[' || first < 0);
    if (json && !JsonLibraryOpen(why)) return FailCommand(why);
    std::vector<std::string> notes;
    json ? ImportJson(input, applier, byName) : ImportCsv(input, applier, separator, byName, notes);
    applier.FlushGroup();  // the last group: what it comes to counts too
    const int status = applier.Status();
    const int failure = input.failure().empty() ? kDone : FailCommand(input.failure());
    progress.Finish();
    applier.Summarize(kLineWords, notes);
    return failure != kDone ? failure : status;
  };
}

}  // namespace

const CommandDefinition kImportCommand = {
    "import",
    "[--dry-run] [--format json|csv] [--separator C] [--key record|name] [--date-order dmy|mdy|ymd] "
    "[--encoding utf-8|cp1252|latin1|cp437] [--rename] [--allow-duplicate-name] [--quiet] [--keep-going] < INPUT",
    "Change existing records, found by their number or name, from JSON or CSV.",
    // Examples, for the end of its --help.
    "tarvik import --dry-run --users users.bin < users.csv\n"
    "tarvik export --users users.bin |\n"
    "    jq 'select(.level < 20) | {record, level: 20}' |\n"
    "    tarvik import --users users.bin\n",
    DefineImport,
    Unsettled::settle,
};
