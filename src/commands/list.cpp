// list: a line a record (number, name, alias, city, level, deleted), or
// only the records a find text or a condition matches.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/columns.h"
#include "commands/command_table.h"
#include "commands/csv.h"
#include "os/terminal_size.h"
#include "records/cp437_text.h"
#include "records/record_match.h"

namespace {

// The fields a line of the list shows.
struct ListFields {
  const RecordField& name = RecordFieldNamed("name");
  const RecordField& alias = RecordFieldNamed("alias");
  const RecordField& city = RecordFieldNamed("city");
  const RecordField& level = RecordFieldNamed("level");
  const RecordField& setupFlags = RecordFieldNamed("setupFlags");
};

// The widths of the text form's columns of names, aliases and cities, and
// whether longer texts are cut to them with "…" (on a terminal) or
// written whole.
struct TextWidths {
  std::size_t name = 35;
  std::size_t alias = 35;
  std::size_t city = 25;
  bool cut = false;
};

// The text form's widths for standard output: as wide as the texts can be
// in a file or a pipe; on a terminal narrower than that, the three columns
// share what its width (80 when it cannot be told) leaves beside the
// record number, the level and the deleted mark, as they share the whole
// width (the name taking what the others leave), none narrower than its
// heading and a character more.
TextWidths WidthsForOutput(std::int32_t count) {
  TextWidths widths;
  if (!IsTerminal(STDOUT_FILENO)) return widths;
  int columns = 80;
  int rows = 0;
  if (!TerminalSize(STDOUT_FILENO, columns, rows)) columns = 80;
  const std::size_t number = std::max<std::size_t>(7, std::to_string(count).size());
  // The number, the level (6), "deleted" (7) and five gaps of two.
  const std::size_t fixed = number + 6 + 7 + 5 * 2;
  const std::size_t whole = widths.name + widths.alias + widths.city;
  const std::size_t width = static_cast<std::size_t>(std::max(columns, 0));
  widths.cut = true;
  if (width >= fixed + whole) return widths;
  constexpr std::size_t kNarrowest = 6;
  const std::size_t room = std::max(width > fixed ? width - fixed : 0, 3 * kNarrowest);
  // The alias and the city in their share, the name with what is left.
  const std::size_t name = widths.name;
  widths.alias = std::max(kNarrowest, room * widths.alias / whole);
  widths.city = std::max(kNarrowest, room * widths.city / whole);
  widths.name = std::clamp(room - std::min(room, widths.alias + widths.city), kNarrowest, name);
  return widths;
}

// What the list writes before its first line: a header line for CSV, a
// heading for text, nothing for JSON.
std::string ListHeading(const std::string& format, char separator, const TextWidths& widths) {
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
    return RightAligned("record", 7) + "  " + Padded("name", widths.name) + "  " + Padded("alias", widths.alias) +
           "  " + Padded("city", widths.city) + "  " + RightAligned("level", 6) + "  deleted\n";
  }
  return "";
}

// A text in its column of the text form.
std::string InColumn(const std::string& text, std::size_t width, bool cut) {
  return Padded(cut ? Cut(text, width) : text, width);
}

// One record's line of the list, in the format asked for.
void AppendListLine(std::string& out, const std::string& format, char separator, const ListFields& fields,
                    const TextWidths& widths, long number, const std::uint8_t* record) {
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
    out += RightAligned(std::to_string(number), 7) + "  " +
           InColumn(FieldText(fields.name, record), widths.name, widths.cut) + "  " +
           InColumn(FieldText(fields.alias, record), widths.alias, widths.cut) + "  " +
           InColumn(FieldText(fields.city, record), widths.city, widths.cut) + "  " +
           RightAligned(FieldText(fields.level, record), 6) + (deleted ? "  yes" : "") + "\n";
  }
}

// Every record's line, or with a find text only those it matches.
int WriteList(const BaseOptions& base, const std::string& find, const WhereOption& whereGiven,
              const std::string& format, const std::string& separatorGiven) {
  std::string needle;
  std::string why;
  char separator = 0;
  const std::optional<Condition>& where = whereGiven.condition;
  if (!CsvSeparator(separatorGiven, format, separator, why)) return FailCommand(why);
  if (!Utf8ToCp437(find, needle, why)) return FailCommand("--find " + why);
  const bool filtered = !find.empty();
  const RecordMatcher matcher(needle);
  std::unique_ptr<RecordReader> reader = OpenForReading(base);
  if (!reader) return kBadOptions;
  const ListFields fields;
  const TextWidths widths = format == "text" ? WidthsForOutput(reader->Count()) : TextWidths{};
  std::string out = ListHeading(format, separator, widths);
  for (std::int32_t index = 0; index < reader->Count(); ++index) {
    const std::uint8_t* record = reader->Get(index, why);
    if (record == nullptr) {
      Out(out);
      return FailCommand(why);
    }
    if (filtered && !matcher.Matches(record)) continue;
    if (where && !where->Matches(record, index)) continue;
    AppendListLine(out, format, separator, fields, widths, static_cast<long>(index) + 1, record);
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
    WhereOption where;
    std::string format;
    std::string separator;
  };
  auto options = std::make_shared<Options>();
  app.add_option("--find", options->find, "only the records that the screen's find would stop at")->type_name("TEXT");
  AddWhereOption(app, options->where);
  AddFormatOption(app, options->format, {"text", "csv", "json"});
  AddSeparatorOption(app, options->separator, false);
  return [options](const BaseOptions& base) {
    return WriteList(base, options->find, options->where, options->format, options->separator);
  };
}

}  // namespace

const CommandDefinition kListCommand = {
    "list",
    "[--find TEXT] [--where EXPR] [--format text|csv|json] [--separator C]",
    "List the records: number, name, alias, city, level, deleted.",
    // Examples, for the end of its --help.
    "tarvik list --find tampere --users users.bin\n"
    "tarvik list --format csv --users users.bin > callers.csv\n"
    "tarvik list --where 'level >= 100 and not deleted' --users users.bin\n",
    DefineList,
};
