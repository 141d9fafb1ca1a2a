// show, list and export: the records read, decoded and written out.
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "commands/progress.h"
#include "commands/csv.h"
#include "commands/json_line.h"
#include "records/record_match.h"

namespace {

bool Shown(const RecordField& field, bool withPasswords) { return withPasswords || field.name != "password"; }

// The characters in UTF-8 text.
std::size_t Characters(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// text, padded with blanks to width characters.
std::string Padded(std::string text, std::size_t width) {
  const std::size_t n = Characters(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

const RecordField& Field(std::string_view name) { return *FindRecordField(name); }

// The CSV separator of an output: a comma unless --separator gives
// another; --separator with another format is bad use.
bool CsvSeparator(const std::string& given, const std::string& format, char& separator, std::string& why) {
  if (!SeparatorGiven(given, separator, why)) return false;
  if (separator != 0 && format != "csv") {
    why = "--separator is for --format csv only";
    return false;
  }
  if (separator == 0) separator = ',';
  return true;
}

}  // namespace

CommandRun DefineShow(CLI::App& app) {
  struct Options {
    std::string number;
    std::string format;
    bool withPasswords = false;
  };
  auto options = std::make_shared<Options>();
  app.add_option("N", options->number, "the record number, 1 for the first")->required()->type_name("");
  AddFormatOption(app, options->format, {"text", "json"});
  app.add_flag("--with-passwords", options->withPasswords, "show the password too");
  return [options](const BaseOptions& base) {
    std::unique_ptr<RecordReader> reader = OpenForReading(base);
    if (!reader) return kBadOptions;
    int status = kDone;
    const std::int32_t index = RecordArgument(options->number, reader->Count(), status);
    if (index < 0) return status;
    const long number = static_cast<long>(index) + 1;
    std::string why;
    const std::uint8_t* record = reader->Get(index, why);
    if (record == nullptr) {
      ReportRefusal(0, number, "", why);
      return kSomeRefused;
    }
    std::string out;
    if (options->format == "json") {
      JsonRecordWriter(out, options->withPasswords).Append(number, record);
    } else {
      out += Padded("record", 16) + std::to_string(number) + "\n";
      for (const RecordField& field : RecordFields()) {
        if (!Shown(field, options->withPasswords)) continue;
        out += Padded(std::string(field.name), 16) + FieldText(field, record) + "\n";
      }
    }
    Out(out);
    return kDone;
  };
}

namespace {

// The fields a line of the list shows.
struct ListFields {
  const RecordField& name = Field("name");
  const RecordField& alias = Field("alias");
  const RecordField& city = Field("city");
  const RecordField& level = Field("level");
  const RecordField& setupFlags = Field("setupFlags");
};

// What the list writes before its first line: a header line for CSV, a
// heading for text, nothing for JSON.
std::string ListHeading(const std::string& format, char separator) {
  if (format == "csv") {
    std::string out;
    bool first = true;
    for (const char* column : {"record", "name", "alias", "city", "level", "deleted"}) {
      AppendCsvCell(out, column, first, separator);
      first = false;
    }
    return out + "\r\n";
  }
  if (format == "text") {
    return RightAligned("record", 7) + "  " + Padded("name", 35) + "  " + Padded("alias", 35) + "  " +
           Padded("city", 25) + "  " + RightAligned("level", 6) + "  deleted\n";
  }
  return "";
}

// One record's line of the list, in the format asked for.
void AppendListLine(std::string& out, const std::string& format, char separator, const ListFields& fields,
                    long number, const std::uint8_t* record) {
  const bool deleted = (record[fields.setupFlags.offset] & 1U) != 0;
  if (format == "json") {
    nlohmann::ordered_json line;
    line["record"] = number;
    line["name"] = FieldText(fields.name, record);
    line["alias"] = FieldText(fields.alias, record);
    line["city"] = FieldText(fields.city, record);
    line["level"] = FieldJson(fields.level, record);
    line["deleted"] = deleted;
    out += line.dump();
    out += '\n';
  } else if (format == "csv") {
    AppendCsvCell(out, std::to_string(number), true, separator);
    AppendCsvCell(out, FieldText(fields.name, record), false, separator);
    AppendCsvCell(out, FieldText(fields.alias, record), false, separator);
    AppendCsvCell(out, FieldText(fields.city, record), false, separator);
    AppendCsvCell(out, FieldText(fields.level, record), false, separator);
    AppendCsvCell(out, deleted ? "true" : "false", false, separator);
    out += "\r\n";
  } else {
    out += RightAligned(std::to_string(number), 7) + "  " + Padded(FieldText(fields.name, record), 35) + "  " +
           Padded(FieldText(fields.alias, record), 35) + "  " + Padded(FieldText(fields.city, record), 25) + "  " +
           RightAligned(FieldText(fields.level, record), 6) + (deleted ? "  yes" : "") + "\n";
  }
}

// Every record's line, or with a find text only those it matches.
int WriteList(const BaseOptions& base, const std::string& find, const std::string& format,
              const std::string& separatorGiven) {
  std::string needle;
  std::string why;
  char separator = 0;
  if (!CsvSeparator(separatorGiven, format, separator, why)) return FailCommand(why);
  if (!Utf8ToCp437(find, needle, why)) return FailCommand("--find " + why);
  const bool filtered = !find.empty();
  const RecordMatcher matcher(needle);
  std::unique_ptr<RecordReader> reader = OpenForReading(base);
  if (!reader) return kBadOptions;
  const ListFields fields;
  std::string out = ListHeading(format, separator);
  for (std::int32_t index = 0; index < reader->Count(); ++index) {
    const std::uint8_t* record = reader->Get(index, why);
    if (record == nullptr) {
      Out(out);
      return FailCommand(why);
    }
    if (filtered && !matcher.Matches(record)) continue;
    AppendListLine(out, format, separator, fields, static_cast<long>(index) + 1, record);
    if (out.size() >= (1U << 15)) {
      Out(out);
      out.clear();
    }
  }
  Out(out);
  return kDone;
}

}  // namespace

CommandRun DefineList(CLI::App& app) {
  struct Options {
    std::string find;
    std::string format;
    std::string separator;
  };
  auto options = std::make_shared<Options>();
  app.add_option("--find", options->find, "only the records that the screen's find would stop at")->type_name("TEXT");
  AddFormatOption(app, options->format, {"text", "csv", "json"});
  AddSeparatorOption(app, options->separator, false);
  return [options](const BaseOptions& base) {
    return WriteList(base, options->find, options->format, options->separator);
  };
}

namespace {

// What export is asked for.
struct ExportOptions {
  std::string format;
  std::string separator;
  bool withPasswords = false;
  bool quiet = false;
};

// The CSV header line of an export: the record number's column, then the
// fields shown.
void AppendCsvHeader(std::string& out, char separator, bool withPasswords) {
  AppendCsvCell(out, "record", true, separator);
  for (const RecordField& field : RecordFields()) {
    if (Shown(field, withPasswords)) AppendCsvCell(out, field.name, false, separator);
  }
  out += "\r\n";
}

// One record's CSV line; text is a buffer the fields' texts go through.
void AppendCsvRecord(std::string& out, char separator, bool withPasswords, long number, const std::uint8_t* record,
                     std::string& text) {
  AppendCsvCell(out, std::to_string(number), true, separator);
  for (const RecordField& field : RecordFields()) {
    if (!Shown(field, withPasswords)) continue;
    FieldTextTo(field, record, text);
    AppendCsvCell(out, text, false, separator);
  }
  out += "\r\n";
}

// Every record, as JSON Lines or CSV.
int WriteExport(const BaseOptions& base, const ExportOptions& options) {
  char separator = 0;
  std::string problem;
  if (!CsvSeparator(options.separator, options.format, separator, problem)) return FailCommand(problem);
  std::unique_ptr<RecordReader> reader = OpenForReading(base);
  if (!reader) return kBadOptions;
  Progress progress("export", options.quiet, static_cast<std::uint64_t>(reader->Count()));
  const bool csv = options.format == "csv";
  std::string out;
  JsonRecordWriter json(out, options.withPasswords);
  std::string text;
  if (csv) AppendCsvHeader(out, separator, options.withPasswords);
  std::string why;
  for (std::int32_t index = 0; index < reader->Count(); ++index) {
    const std::uint8_t* record = reader->Get(index, why);
    if (record == nullptr) {
      Out(out);
      return FailCommand(why);
    }
    const long number = static_cast<long>(index) + 1;
    if (csv) {
      AppendCsvRecord(out, separator, options.withPasswords, number, record, text);
    } else {
      json.Append(number, record);
    }
    if (out.size() >= (1U << 15)) {
      Out(out);
      out.clear();
      if (OutputFailed()) break;
      progress.Update(static_cast<std::uint64_t>(number));
    }
  }
  Out(out);
  return kDone;
}

}  // namespace

CommandRun DefineExport(CLI::App& app) {
  auto options = std::make_shared<ExportOptions>();
  AddFormatOption(app, options->format, {"json", "csv"});
  AddSeparatorOption(app, options->separator, false);
  app.add_flag("--with-passwords", options->withPasswords, "write the passwords too (left out otherwise)");
  app.add_flag("--quiet", options->quiet, "show no progress on a terminal");
  app.footer(kFieldsFooter);
  return [options](const BaseOptions& base) { return WriteExport(base, *options); };
}

namespace {

// One line of tarvik fields: a JSON key and CSV column of the records, its
// form, and its range or length, as a text and as JSON members.
struct FieldForm {
  std::string field;
  std::string form;
  std::string range;
  nlohmann::ordered_json json;
};

std::string Joined(std::span<const std::string_view> words, const char* between, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? last : between;
    text += words[i];
  }
  return text;
}

FieldForm FormOf(const RecordField& field) {
  FieldForm form{std::string(field.name), "", "", nlohmann::ordered_json::object()};
  // The range of the numbers a number, word or letter field takes.
  auto numbers = [&] { return std::to_string(FieldLowest(field)) + ".." + std::to_string(FieldHighest(field)); };
  auto range = [&] {
    form.json["minimum"] = FieldLowest(field);
    form.json["maximum"] = FieldHighest(field);
  };
  switch (field.kind) {
    case FieldKind::text:
      form.form = "text";
      form.range = "at most " + std::to_string(field.size - 1) + " characters";
      form.json["length"] = field.size - 1;
      break;
    case FieldKind::unsigned16:
    case FieldKind::signed16:
    case FieldKind::unsigned32:
      form.form = "number";
      form.range = numbers();
      range();
      break;
    case FieldKind::date:
      form.form = "date";
      form.range = "DD/MM/YY, a real date, or 00/00/00 for none";
      form.json["format"] = "DD/MM/YY";
      break;
    case FieldKind::sex:
    case FieldKind::dateFormat:
    case FieldKind::logLevel: {
      form.form = "word";
      form.range = Joined(FieldWords(field), ", ", " or ") + " (any case), or a number " + numbers();
      form.json["values"] = nlohmann::ordered_json::array();
      for (std::string_view word : FieldWords(field)) form.json["values"].push_back(word);
      range();
      break;
    }
    case FieldKind::protocol:
      form.form = "letter";
      form.range = "a letter A to Z (either case), or a number " + numbers();
      range();
      break;
    case FieldKind::accessFlags:
      form.form = "flags";
      form.range = "32 characters, flags A to Z then 1 to 6: the flag's character when set, - when clear";
      form.json["length"] = 32;
      form.json["letters"] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";
      break;
    case FieldKind::setupFlags: {
      std::vector<std::string_view> names;
      for (int bit = 0; bit < kSetupFlagCount; ++bit) names.push_back(SetupFlagKey(bit));
      form.form = "flag names";
      form.range = "the flags set, joined by ',' (a JSON array), of " + Joined(names, ", ", ", ");
      form.json["values"] = nlohmann::ordered_json::array();
      for (std::string_view name : names) form.json["values"].push_back(name);
      break;
    }
  }
  return form;
}

std::vector<FieldForm> FieldForms() {
  std::vector<FieldForm> forms;
  FieldForm record{"record", "number", "1 up to the number of records in the user base", nlohmann::ordered_json::object()};
  record.json["minimum"] = 1;
  forms.push_back(std::move(record));
  for (const RecordField& field : RecordFields()) forms.push_back(FormOf(field));
  return forms;
}

}  // namespace

CommandRun DefineFields(CLI::App& app) {
  auto format = std::make_shared<std::string>();
  AddFormatOption(app, *format, {"text", "csv", "json"});
  return [format](const BaseOptions&) {
    std::string out;
    if (*format == "text") out = Padded("field", 17) + Padded("form", 12) + "range or length\n";
    if (*format == "csv") out = "field,form,range\r\n";
    for (const FieldForm& form : FieldForms()) {
      if (*format == "json") {
        nlohmann::ordered_json line = {{"field", form.field}, {"form", form.form}};
        line.update(form.json);
        out += line.dump() + "\n";
      } else if (*format == "csv") {
        AppendCsvCell(out, form.field, true);
        AppendCsvCell(out, form.form, false);
        AppendCsvCell(out, form.range, false);
        out += "\r\n";
      } else {
        out += Padded(form.field, 17) + Padded(form.form, 12) + form.range + "\n";
      }
    }
    Out(out);
    return kDone;
  };
}
