// list: a line a record (number, name, alias, city, level, deleted), or
// only the records a find text matches.
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/columns.h"
#include "commands/command_table.h"
#include "commands/csv.h"
#include "records/cp437_text.h"
#include "records/record_match.h"

namespace {

const RecordField& Field(std::string_view name) { return *FindRecordField(name); }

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

}  // namespace

const CommandDefinition kListCommand = {
    "list",
    "[--find TEXT] [--format text|csv|json] [--separator C]",
    "List the records: number, name, alias, city, level, deleted.",
    DefineList,
};
