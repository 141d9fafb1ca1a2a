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
#include "commands/line_applier.h"
#include "commands/progress.h"
#include "records/quoted_input.h"

namespace {

struct ImportOptions {
  std::string format;  // empty: found from the input's first byte
  std::string separator;
  std::string key = "record";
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
  JsonImport(LineApplier& applier, bool byName) : applier_(applier), byName_(byName) {}

  // One line that is not blank (line its number).
  void Line(long line, const std::string& text);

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

  LineApplier& applier_;
  const bool byName_;
  JsonLineReader reader_;
  std::vector<JsonMember> members_;
  std::vector<FieldValue> values_;
  std::vector<bool> given_;  // by field, whether the line gave it
  std::string why_;
};

void JsonImport::Line(long line, const std::string& text) {
  if (!reader_.Parse(text, members_, why_)) {
    applier_.Refuse(line, -1, "", why_);
    return;
  }
  const Member record = Find("record");
  const Member name = Find("name");
  const std::int32_t index = RecordOf(line, text, record, name);
  if (index >= 0 && ValuesOf(line, text, index, record, name)) applier_.Apply(line, index, values_);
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
  given_.assign(RecordFields().size(), false);
  for (Member m = members_.cbegin(); m != members_.cend(); ++m) {
    if (m == record || (byName_ && m == name)) continue;
    const RecordField* field = FindRecordField(m->key);
    std::string problem;
    if (field == nullptr) {
      problem = m->key == "record" ? "given twice" : NoSuchField(m->key);
    } else if (given_[static_cast<std::size_t>(field - RecordFields().data())] || (byName_ && m->key == "name")) {
      problem = "given twice";
    }
    if (!problem.empty()) {
      applier_.Refuse(line, number, m->key, problem);
      return false;
    }
    given_[static_cast<std::size_t>(field - RecordFields().data())] = true;
    // A number with a fraction or an exponent is quoted as written.
    values_.push_back(
        FieldValue{field, true, m->value.is_number_float() ? NumberTextOf(text, m->key) : std::string(), &m->value});
  }
  return true;
}

int ImportJson(InputText& input, LineApplier& applier, bool byName) {
  JsonImport import(applier, byName);
  std::string text;
  bool any = false;
  for (InputText::Got got; !applier.Stopped() && (got = input.NextLine(text)) != InputText::Got::end;) {
    const long line = input.number();
    if (got == InputText::Got::tooLong) {
      any = true;
      applier.LineRead();
      applier.Refuse(line, -1, "", kTooLong);
      continue;
    }
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    any = true;
    applier.LineRead();
    import.Line(line, text);
  }
  if (!any && input.failure().empty()) applier.Refuse(0, -1, "", "the input is empty: no line to import");
  return applier.Status();
}

// The records of CSV import: a header naming the columns (one of them the
// record number's, or with --key name the name's), then a line a record.
class CsvImport {
 public:
  CsvImport(InputText& input, LineApplier& applier, char separator, bool byName)
      : input_(input), applier_(applier), csv_(input, separator), byName_(byName) {}

  int Run();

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
  std::vector<std::string> cells_;
  std::vector<FieldValue> values_;
  long line_ = 0;
  std::string why_;
};

int CsvImport::Run() {
  const int header = Header();
  if (header != kDone) return header;
  for (CsvReader::Got got; !applier_.Stopped() && (got = csv_.Next(cells_, line_, why_)) != CsvReader::Got::end;) {
    if (Blank(got, cells_)) continue;
    applier_.LineRead();
    Line(got);
  }
  return applier_.Status();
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
  fields_.assign(header_.size(), nullptr);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < header_.size(); ++i) {
    if (!seen.insert(header_[i]).second) return RefuseAll(header_[i], "the header names this column twice");
    if (header_[i] == "record") {
      recordColumn_ = i;
      continue;
    }
    fields_[i] = FindRecordField(header_[i]);
    if (fields_[i] == nullptr) return RefuseAll(header_[i], NoSuchField(header_[i]));
    if (header_[i] == "name") nameColumn_ = i;
  }
  if (byName_ && !nameColumn_) return RefuseAll("", "the header has no name column, which --key name finds records by");
  if (!byName_ && !recordColumn_) return RefuseAll("", "the header has no record column");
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
  const std::int32_t index = RecordOf();
  if (index < 0) return;
  values_.clear();
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (fields_[i] != nullptr && !(byName_ && i == *nameColumn_)) {
      values_.push_back(FieldValue{fields_[i], false, std::move(cells_[i]), nullptr});
    }
  }
  applier_.Apply(line_, index, values_);
}

std::int32_t CsvImport::RecordOf() {
  std::int32_t index = -1;
  if (recordColumn_ && !(byName_ && cells_[*recordColumn_].empty())) {
    index = applier_.ByNumber(line_, cells_[*recordColumn_]);
    if (index < 0) return -1;
  }
  return byName_ ? applier_.Named(line_, cells_[*nameColumn_], index) : index;
}

int ImportCsv(InputText& input, LineApplier& applier, char separator, bool byName) {
  return CsvImport(input, applier, separator, byName).Run();
}

CommandRun DefineImport(CLI::App& app) {
  auto options = std::make_shared<ImportOptions>();
  app.add_option("--format", options->format,
                 "the input's form (default: JSON Lines when it starts with { or [, CSV otherwise)")
      ->type_name("json|csv")
      ->check(CLI::IsMember({"json", "csv"}).description(""));
  AddSeparatorOption(app, options->separator, true);
  app.add_option("--key", options->key,
                 "what finds each line's record: its record number (the default) or its name, which one record "
                 "not flagged deleted must hold")
      ->type_name("record|name")
      ->check(CLI::IsMember({"record", "name"}).description(""));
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
    LineApplier applier(*access.reader, access.writer.get(), rules);
    applier.StopAtHeldGroup(!options->keepGoing);
    InputText input(stdin);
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
    json ? ImportJson(input, applier, byName) : ImportCsv(input, applier, separator, byName);
    applier.FlushGroup();  // the last group: what it comes to counts too
    const int status = applier.Status();
    const int failure = input.failure().empty() ? kDone : FailCommand(input.failure());
    progress.Finish();
    applier.Summarize();
    return failure != kDone ? failure : status;
  };
}

}  // namespace

const CommandDefinition kImportCommand = {
    "import",
    "[--dry-run] [--format json|csv] [--separator C] [--key record|name] [--rename] [--allow-duplicate-name] [--quiet] "
    "[--keep-going] < INPUT",
    "Change existing records, found by their number or name, from JSON Lines or CSV.",
    DefineImport,
    Unsettled::settle,
};
