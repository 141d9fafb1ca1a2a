// import and set: lines of field values applied to existing records, each
// line checked whole before anything of it is written.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "commands/command_table.h"
#include "commands/csv.h"
#include "commands/json_line.h"

namespace {

// A decimal record number as the text forms give it.
std::optional<long> RecordNumber(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string Shown(const FieldChange& change, const std::string& value) {
  if (change.field == "password") return "(a password)";
  return nlohmann::json(value).dump();
}

// Applies the lines of one run: checks each line against the record as it
// stands, then writes it, or with a dry run only says what would change.
class LineApplier {
 public:
  LineApplier(RecordReader& reader, RecordWriter* writer) : reader_(reader), writer_(writer) {}

  // Whether the line went through (changed or unchanged); a refusal is
  // reported on stderr.
  bool Apply(long line, long number, const std::vector<FieldValue>& values) {
    std::string why;
    const std::int32_t index = RecordIndex(number, reader_.Count(), why);
    if (index < 0) return Refuse(line, number, "", why);
    const std::uint8_t* current = reader_.Get(index, why);
    if (current == nullptr) return Refuse(line, number, "", why);
    std::vector<std::uint8_t> changed(current, current + UserBase::kBufferSize);
    const RecordField* refused = nullptr;
    if (!ApplyValues(values, changed.data(), refused, why)) return Refuse(line, number, refused->name, why);
    std::vector<FieldChange> changes = DescribeChanges(current, changed.data());
    if (changes.empty()) return true;
    if (writer_ != nullptr) {
      const RecordWriter::Outcome outcome = writer_->Change(index, values, changes, why);
      reader_.Forget();
      if (outcome == RecordWriter::Outcome::stopped) {
        // Without the journal no write can be made: the run stops here.
        stopped_ = true;
        ReportRefusal(line, number, "", why + "; stopped after " + std::to_string(written_) +
                                            (written_ == 1 ? " line" : " lines") + " written");
        return false;
      }
      if (outcome == RecordWriter::Outcome::conflict || outcome == RecordWriter::Outcome::failed) {
        return Refuse(line, number, "", why);
      }
      ++written_;
    }
    for (const FieldChange& change : changes) {
      Out("record " + std::to_string(number) + " " + change.field + ": " + Shown(change, change.before) + " -> " +
          Shown(change, change.after) + (writer_ == nullptr ? " (dry run)\n" : "\n"));
    }
    return true;
  }

  bool Refuse(long line, long number, std::string_view field, const std::string& why) {
    ReportRefusal(line, number, field, why);
    ++refused_;
    return false;
  }

  int Status() const { return stopped_ ? kBadOptions : refused_ > 0 ? kSomeRefused : kDone; }
  // Whether no further line can be written.
  bool Stopped() const { return stopped_; }

 private:
  RecordReader& reader_;
  RecordWriter* writer_;
  long refused_ = 0;
  long written_ = 0;  // lines whose changes were written
  bool stopped_ = false;
};

int ImportJson(LineSource& lines, LineApplier& applier) {
  JsonLineReader reader;
  std::vector<JsonMember> members;
  std::vector<FieldValue> values;
  std::vector<bool> given;  // by field, whether the line gave it
  std::string text;
  std::string why;
  bool any = false;
  while (!applier.Stopped() && lines.Next(text)) {
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    any = true;
    const long line = lines.number();
    if (!reader.Parse(text, members, why)) {
      applier.Refuse(line, -1, "", why);
      continue;
    }
    const auto record =
        std::find_if(members.begin(), members.end(), [](const JsonMember& member) { return member.key == "record"; });
    if (record == members.end()) {
      applier.Refuse(line, -1, "", "has no record number (\"record\")");
      continue;
    }
    if (!record->value.is_number_integer()) {
      applier.Refuse(line, -1, "record", record->value.dump() + " is not a record number");
      continue;
    }
    const long number = static_cast<long>(std::clamp<std::int64_t>(record->value.get<std::int64_t>(), 0, INT32_MAX));
    values.clear();
    given.assign(RecordFields().size(), false);
    bool known = true;
    for (const JsonMember& member : members) {
      if (&member == &*record) continue;
      const RecordField* field = FindRecordField(member.key);
      const char* problem = nullptr;
      if (field == nullptr) {
        problem = member.key == "record" ? "given twice" : "no such field";
      } else if (given[static_cast<std::size_t>(field - RecordFields().data())]) {
        problem = "given twice";
      }
      if (problem != nullptr) {
        applier.Refuse(line, number, member.key, problem);
        known = false;
        break;
      }
      given[static_cast<std::size_t>(field - RecordFields().data())] = true;
      values.push_back(FieldValue{field, true, {}, &member.value});
    }
    if (known) applier.Apply(line, number, values);
  }
  if (!any) return applier.Refuse(0, -1, "", "the input is empty: no line to import"), kSomeRefused;
  return applier.Status();
}

int ImportCsv(LineSource& lines, LineApplier& applier) {
  CsvReader csv(lines);
  std::vector<std::string> header;
  long line = 0;
  std::string why;
  if (!csv.Next(header, line, why)) {
    applier.Refuse(0, -1, "", "the input is empty: no header line");
    return kSomeRefused;
  }
  if (!why.empty()) return applier.Refuse(line, -1, "", "the header line is not CSV: " + why), kSomeRefused;
  // The column of the record number, and the field of every other column.
  std::optional<std::size_t> recordColumn;
  std::vector<const RecordField*> fields(header.size(), nullptr);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (!seen.insert(header[i]).second) {
      return applier.Refuse(line, -1, header[i], "the header names this column twice"), kSomeRefused;
    }
    if (header[i] == "record") {
      recordColumn = i;
      continue;
    }
    fields[i] = FindRecordField(header[i]);
    if (fields[i] == nullptr) return applier.Refuse(line, -1, header[i], "no such field"), kSomeRefused;
  }
  if (!recordColumn) return applier.Refuse(line, -1, "", "the header has no record column"), kSomeRefused;
  std::vector<std::string> cells;
  while (!applier.Stopped() && csv.Next(cells, line, why)) {
    if (!why.empty()) {
      applier.Refuse(line, -1, "", "not CSV: " + why);
      continue;
    }
    if (cells.size() == 1 && cells[0].empty()) continue;  // a blank line
    if (cells.size() != header.size()) {
      applier.Refuse(line, -1, "",
                     "has " + std::to_string(cells.size()) + " cells; the header has " + std::to_string(header.size()));
      continue;
    }
    const std::optional<long> number = RecordNumber(cells[*recordColumn]);
    if (!number) {
      applier.Refuse(line, -1, "record", "'" + cells[*recordColumn] + "' is not a record number");
      continue;
    }
    std::vector<FieldValue> values;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (fields[i] != nullptr) values.push_back(FieldValue{fields[i], false, std::move(cells[i]), nullptr});
    }
    applier.Apply(line, *number, values);
  }
  return applier.Status();
}

// The reader a changing command reads through and, unless it only says
// what would change, the writer it writes through; failure is the exit
// status when either cannot be opened.
struct ChangeAccess {
  std::unique_ptr<RecordReader> reader;
  std::unique_ptr<RecordWriter> writer;
  int failure = 0;
};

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
  struct Options {
    std::string format;
    bool dryRun = false;
  };
  auto options = std::make_shared<Options>();
  AddFormatOption(app, options->format, {"json", "csv"});
  app.add_flag("--dry-run", options->dryRun, "say what would change and write nothing");
  return [options](const BaseOptions& base) {
    ChangeAccess access = OpenForChanges(base, "import", options->dryRun);
    if (access.failure != 0) return access.failure;
    LineApplier applier(*access.reader, access.writer.get());
    LineSource lines(stdin);
    return options->format == "csv" ? ImportCsv(lines, applier) : ImportJson(lines, applier);
  };
}

CommandRun DefineSet(CLI::App& app) {
  struct Options {
    long number = 0;
    std::vector<std::string> assignments;
    bool dryRun = false;
  };
  auto options = std::make_shared<Options>();
  app.add_option("N", options->number, "the record number, 1 for the first")->required();
  app.add_option("FIELD=VALUE", options->assignments, "the fields to change, in their text forms")->required();
  app.add_flag("--dry-run", options->dryRun, "say what would change and write nothing");
  return [options](const BaseOptions& base) {
    ChangeAccess access = OpenForChanges(base, "set", options->dryRun);
    if (access.failure != 0) return access.failure;
    LineApplier applier(*access.reader, access.writer.get());
    std::vector<FieldValue> values;
    std::set<std::string> seen;
    for (const std::string& assignment : options->assignments) {
      const std::size_t equals = assignment.find('=');
      if (equals == std::string::npos) {
        applier.Refuse(0, options->number, "", "'" + assignment + "' is not FIELD=VALUE");
        return kSomeRefused;
      }
      const std::string name = assignment.substr(0, equals);
      const RecordField* field = FindRecordField(name);
      if (field == nullptr) return applier.Refuse(0, options->number, name, "no such field"), kSomeRefused;
      if (!seen.insert(name).second) {
        return applier.Refuse(0, options->number, name, "given twice"), kSomeRefused;
      }
      values.push_back(FieldValue{field, false, assignment.substr(equals + 1), nullptr});
    }
    applier.Apply(0, options->number, values);
    return applier.Status();
  };
}
