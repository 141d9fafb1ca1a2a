// import and set: lines of field values applied to existing records, each
// line checked whole before anything of it is written.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "commands/command_table.h"
#include "commands/csv.h"
#include "commands/input_text.h"
#include "commands/json_line.h"
#include "commands/name_index.h"
#include "commands/progress.h"
#include "records/quoted_input.h"

namespace {

// value as a JSON string, as nlohmann's dump writes one (the short escapes
// \b \f \n \r \t, \u00XX for the other control bytes): written by hand,
// for an import says one for every field it changes.
std::string Quoted(const std::string& value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (const char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
          out.push_back(kHex[static_cast<unsigned char>(c) & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string Shown(const FieldChange& change, const std::string& value) {
  if (change.field == "password") return "(a password)";
  return Quoted(value);
}

std::string Counted(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

const RecordField& NameField() { return *FindRecordField("name"); }

// Applies the lines of one run: checks each line against the record as it
// stands, then writes it, or with a dry run only says what would change.
// Counts what became of the lines.
class LineApplier {
 public:
  LineApplier(RecordReader& reader, RecordWriter* writer, NameRules rules)
      : reader_(reader), writer_(writer), rules_(rules), names_(reader) {}

  // One more line of input that gives a record its values.
  void LineRead() {
    ++read_;
    if (onLine_) onLine_(read_);
  }
  // Called with the count of lines read at each line (for the progress).
  void OnLine(std::function<void(long)> onLine) { onLine_ = std::move(onLine); }

  // The record a line gives the number of (given as written), or -1 when
  // refused.
  std::int32_t ByNumber(long line, std::string_view given) {
    std::int32_t index = -1;
    std::string why;
    switch (FindRecordNumber(given, reader_.Count(), index, why)) {
      case RecordNumberFound::record:
        break;
      case RecordNumberFound::outOfRange:
        Refuse(line, -1, "record", why);
        break;
      case RecordNumberFound::notANumber:
        Refuse(line, -1, "record", why + SpreadsheetNumberHint(given));
        break;
    }
    return index;
  }

  // The one record not flagged deleted that holds name (import --key
  // name), or -1 when refused: none or several.
  std::int32_t ByName(long line, const std::string& name) {
    std::string bytes;
    std::string why;
    std::vector<std::int32_t> holders;
    const std::string quoted = "'" + QuotedInput(name) + "'";
    if (NameKey(name).empty()) return Refuse(line, -1, "name", "is empty, and an empty name finds no record"), -1;
    if (Utf8ToCp437(name, bytes, why) && !names_.Holders(NameKey(bytes), -1, holders, why)) {
      return Refuse(line, -1, "name", why), -1;
    }
    if (holders.empty()) {
      return Refuse(line, -1, "name", "no record is named " + quoted + " (records flagged deleted left out)"), -1;
    }
    if (holders.size() > 1) {
      Refuse(line, -1, "name",
             RecordList(holders) + (holders.size() == 2 ? " are both named " : " are all named ") + quoted +
                 "; give their record numbers with --key record to tell them apart");
      return -1;
    }
    return holders[0];
  }

  // With --key name: the record that name finds (ByName), which must be
  // the one numbered when the line gives a number too (numbered; -1 when it
  // gives none); -1 when refused.
  std::int32_t Named(long line, const std::string& name, std::int32_t numbered) {
    const std::int32_t named = ByName(line, name);
    if (named < 0 || numbered < 0 || numbered == named) return named;
    Refuse(line, numbered + 1, "record",
           "the record named '" + QuotedInput(name) + "' is record " + std::to_string(named + 1) + ", not this one");
    return -1;
  }

  // Whether the line went through (changed or unchanged); a refusal is
  // reported on stderr.
  bool Apply(long line, std::int32_t index, const std::vector<FieldValue>& values) {
    std::string why;
    const long number = static_cast<long>(index) + 1;
    const std::uint8_t* read = reader_.Get(index, why);
    if (read == nullptr) return Refuse(line, number, "", why);
    current_.assign(read, read + UserBase::kBufferSize);
    changed_ = current_;
    const RecordField* refused = nullptr;
    if (!ApplyValues(values, changed_.data(), refused, why)) return Refuse(line, number, refused->name, why);
    if (FieldDiffers(NameField(), current_.data(), changed_.data()) &&
        !NameAllowed(names_, index, current_.data(), changed_.data(), rules_, why)) {
      return Refuse(line, number, "name", why);
    }
    const std::vector<FieldChange> changes = DescribeChanges(current_.data(), changed_.data());
    if (changes.empty()) {
      ++unchanged_;
      return true;
    }
    if (writer_ == nullptr) {
      Changed(number, changes);
      return true;
    }
    // Written in groups: what became of the line is said once its group is
    // written, in the order of the lines.
    if (writer_->Holds(index)) FlushGroup();
    std::vector<FieldChange> queued = changes;
    const RecordWriter::Outcome outcome = writer_->QueueChanged(index, current_.data(), changed_.data(), queued);
    if (outcome == RecordWriter::Outcome::unchanged) {
      ++unchanged_;
      return true;
    }
    if (outcome != RecordWriter::Outcome::written) return Refuse(line, number, "", why);
    Event event;
    event.line = line;
    event.number = number;
    event.queued = true;
    event.changes = std::move(queued);
    if (std::any_of(event.changes.begin(), event.changes.end(), [](const FieldChange& change) {
          return change.field == "name" || change.field == "setupFlags";
        })) {
      event.before.assign(current_.begin(), current_.end());
      names_.Written(index, changed_.data());
      event.renames = true;
    }
    events_.push_back(std::move(event));
    if (writer_->GroupDue()) FlushGroup();
    return true;
  }

  // Writes the group under way and says what became of each of its lines
  // (and of the lines refused meanwhile), in the order of the lines.
  void FlushGroup() {
    if (writer_ == nullptr || events_.empty()) return;
    const std::vector<RecordWriter::Result> results = writer_->Flush();
    reader_.Forget();
    std::size_t next = 0;
    for (Event& event : events_) {
      if (!event.queued) {
        ReportRefusal(event.line, event.number, event.field, event.why);
        continue;
      }
      const RecordWriter::Result& result = results[next++];
      if (result.outcome == RecordWriter::Outcome::written) {
        Changed(event.number, event.changes);
        continue;
      }
      if (event.renames) names_.Written(static_cast<std::int32_t>(event.number - 1), event.before.data());
      if (result.outcome != RecordWriter::Outcome::stopped) {
        ReportRefusal(event.line, event.number, "", result.why);
        refused_ = true;
      } else if (!stopped_) {
        // Without the journal no write can be made: the run stops here.
        stopped_ = true;
        ReportRefusal(event.line, event.number, "", result.why + "; stopped after " +
                                                        std::to_string(changedRecords_) +
                                                        (changedRecords_ == 1 ? " line" : " lines") + " written");
      }
    }
    events_.clear();
  }

  bool Refuse(long line, long number, std::string_view field, const std::string& why) {
    refused_ = true;
    if (events_.empty()) {
      ReportRefusal(line, number, field, why);
    } else {
      // Told after the lines before it, once their group is written.
      Event event;
      event.line = line;
      event.number = number;
      event.field = std::string(field);
      event.why = why;
      events_.push_back(std::move(event));
    }
    return false;
  }

  int Status() const { return stopped_ ? kBadOptions : refused_ ? kSomeRefused : kDone; }
  // Whether no further line can be written.
  bool Stopped() const { return stopped_; }

  // The import's last line on stderr: what became of the lines read.
  void Summarize() {
    FlushGroup();
    const long refusedLines = read_ - changedRecords_ - unchanged_;
    ReportRefusal(0, -1, "",
                  Counted(read_, "line read", "lines read") + ", " +
                      Counted(changedRecords_, "record changed", "records changed") + ", " +
                      Counted(changedFields_, "field changed", "fields changed") + ", " +
                      Counted(refusedLines, "line refused", "lines refused") + ", " +
                      Counted(unchanged_, "record left as it was", "records left as they were") +
                      (writer_ == nullptr ? " (dry run: nothing written)" : ""));
  }

 private:
  // A line's change that is queued, or a refusal told after the lines
  // queued before it.
  struct Event {
    long line = 0;
    long number = -1;
    bool queued = false;
    std::vector<FieldChange> changes;  // queued
    std::vector<std::uint8_t> before;  // queued: the record as the line found it
    bool renames = false;              // queued: it changes the name index
    std::string field;                 // a refusal
    std::string why;
  };

  // Counts and says a line's changes, written or (in a dry run) not.
  void Changed(long number, const std::vector<FieldChange>& changes) {
    ++changedRecords_;
    changedFields_ += static_cast<long>(changes.size());
    for (const FieldChange& change : changes) {
      Out("record " + std::to_string(number) + " " + change.field + ": " + Shown(change, change.before) + " -> " +
          Shown(change, change.after) + (writer_ == nullptr ? " (dry run)\n" : "\n"));
    }
  }

  RecordReader& reader_;
  RecordWriter* writer_;
  NameRules rules_;
  NameIndex names_;
  std::vector<Event> events_;
  std::function<void(long)> onLine_;
  std::vector<std::uint8_t> current_;  // the record as the line found it
  std::vector<std::uint8_t> changed_;  // and with the line's values in
  bool refused_ = false;
  bool stopped_ = false;
  long read_ = 0;
  long changedRecords_ = 0;
  long changedFields_ = 0;
  long unchanged_ = 0;
};

struct ImportOptions {
  std::string format;  // empty: found from the input's first byte
  std::string separator;
  std::string key = "record";
  bool rename = false;
  bool allowDuplicateName = false;
  bool dryRun = false;
  bool quiet = false;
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
  bool ValuesOf(long line, std::int32_t index, Member record, Member name);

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
  if (index >= 0 && ValuesOf(line, index, record, name)) applier_.Apply(line, index, values_);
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

bool JsonImport::ValuesOf(long line, std::int32_t index, Member record, Member name) {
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
    values_.push_back(FieldValue{field, true, {}, &m->value});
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

// The reader a changing command reads through and, unless it only says
// what would change, the writer it writes through; failure is the exit
// status when either cannot be opened.
struct ChangeAccess {
  std::unique_ptr<RecordReader> reader;
  std::unique_ptr<RecordWriter> writer;
  int failure = 0;
};

// The caller has to look at failure before using reader or writer. In a dry run writer stays null
// with failure 0. OpenForReading has already printed its own message, so only the status is set
// for it.
ChangeAccess OpenForChanges(const BaseOptions& base, const char* source, bool dryRun) {
  ChangeAccess access;
  access.reader = OpenForReading(base);
  if (!access.reader) {
    access.failure = kBadOptions;
    return access;
  }
  if (!dryRun) {
    std::string error;
    access.writer = OpenForWriting(base, source, error);
    if (!access.writer) access.failure = FailCommand(error);
  }
  return access;
}

}  // namespace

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
  app.footer(kFieldsFooter);
  return [options](const BaseOptions& base) {
    char separator = 0;
    std::string why;
    if (!SeparatorGiven(options->separator, separator, why)) return FailCommand(why);
    if (separator != 0 && options->format == "json") return FailCommand("--separator is for CSV input only");
    ChangeAccess access = OpenForChanges(base, "import", options->dryRun);
    if (access.failure != 0) return access.failure;
    const bool byName = options->key == "name";
    NameRules rules;
    rules.allowDuplicateName = options->allowDuplicateName;
    rules.renameNeedsSaying = !byName && !options->rename;
    LineApplier applier(*access.reader, access.writer.get(), rules);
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
    json ? ImportJson(input, applier, byName) : ImportCsv(input, applier, separator, byName);
    applier.FlushGroup();  // the last group: what it comes to counts too
    const int status = applier.Status();
    const int failure = input.failure().empty() ? kDone : FailCommand(input.failure());
    progress.Finish();
    applier.Summarize();
    return failure != kDone ? failure : status;
  };
}

CommandRun DefineSet(CLI::App& app) {
  struct Options {
    std::string number;
    std::vector<std::string> assignments;
    bool allowDuplicateName = false;
    bool dryRun = false;
  };
  auto options = std::make_shared<Options>();
  app.add_option("N", options->number, "the record number, 1 for the first")->required()->type_name("");
  app.add_option("FIELD=VALUE", options->assignments, "the fields to change, in their text forms")
      ->required()
      ->type_name("");
  app.add_flag("--allow-duplicate-name", options->allowDuplicateName,
               "let a name be given that another record not flagged deleted holds");
  app.add_flag("--dry-run", options->dryRun, "say what would change and write nothing");
  app.footer(kFieldsFooter);
  return [options](const BaseOptions& base) {
    ChangeAccess access = OpenForChanges(base, "set", options->dryRun);
    if (access.failure != 0) return access.failure;
    int status = kDone;
    const std::int32_t index = RecordArgument(options->number, access.reader->Count(), status);
    if (index < 0) return status;
    const long number = static_cast<long>(index) + 1;
    NameRules rules;
    rules.allowDuplicateName = options->allowDuplicateName;
    LineApplier applier(*access.reader, access.writer.get(), rules);
    std::vector<FieldValue> values;
    std::set<std::string> seen;
    for (const std::string& assignment : options->assignments) {
      const std::size_t equals = assignment.find('=');
      if (equals == std::string::npos) {
        applier.Refuse(0, number, "", "'" + QuotedInput(assignment) + "' is not FIELD=VALUE");
        return kSomeRefused;
      }
      const std::string name = assignment.substr(0, equals);
      const RecordField* field = FindRecordField(name);
      if (field == nullptr) return applier.Refuse(0, number, name, NoSuchField(name)), kSomeRefused;
      if (!seen.insert(name).second) {
        return applier.Refuse(0, number, name, "given twice"), kSomeRefused;
      }
      values.push_back(FieldValue{field, false, assignment.substr(equals + 1), nullptr});
    }
    applier.Apply(0, index, values);
    applier.FlushGroup();
    return applier.Status();
  };
}
