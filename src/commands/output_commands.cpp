// show, list and export: the records read, decoded and written out.
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "commands/csv.h"
#include "commands/json_line.h"
#include "records/record_match.h"

namespace {

// The one test for the password field. The CSV export asks it for the header and for the rows,
// which keeps their columns the same.
bool Shown(const RecordField& field, bool withPasswords) { return withPasswords || field.name != "password"; }

// The characters in UTF-8 text.
std::size_t Characters(std::string_view text) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is the bytes C3 A9,
  // so it counts 1.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// text, padded with blanks to width characters.
std::string Padded(std::string text, std::size_t width) {
  // Counted in characters, not bytes, so that accented names line up; a text longer than width
  // comes back whole and pushes the columns after it to the right.
  const std::size_t n = Characters(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

// Measures bytes, unlike Padded, so it suits ASCII such as numbers: "42" to width 7 gets five
// blanks in front.
std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// name must be one the field table holds, since the pointer is followed at once.
const RecordField& Field(std::string_view name) { return *FindRecordField(name); }

}  // namespace

CommandRun DefineShow(CLI::App& app) {
  struct Options {
    long number = 0;
    std::string format;
    bool withPasswords = false;
  };
  // Shared, since the parser fills these options after this function has returned and the returned
  // command reads them later still.
  auto options = std::make_shared<Options>();
  app.add_option("N", options->number, "the record number, 1 for the first")->required();
  AddFormatOption(app, options->format, {"text", "json"});
  app.add_flag("--with-passwords", options->withPasswords, "show the password too");
  return [options](const BaseOptions& base) {
    std::unique_ptr<RecordReader> reader = OpenForReading(base);
    if (!reader) return kBadOptions;
    std::string why;
    const std::int32_t index = RecordIndex(options->number, reader->Count(), why);
    // A negative index means the number was refused; Get is not called then, and the one check
    // below covers both a refused number and a failed read.
    const std::uint8_t* record = index < 0 ? nullptr : reader->Get(index, why);
    if (record == nullptr) {
      ReportRefusal(0, options->number, "", why);
      return kSomeRefused;
    }
    std::string out;
    if (options->format == "json") {
      JsonRecordWriter(out, options->withPasswords).Append(options->number, record);
    } else {
      // The number is not among the record's fields, so it gets a line of its own ahead of them.
      out += Padded("record", 16) + std::to_string(options->number) + "\n";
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
  // References found once for a whole list, so that its lines need no lookup by name.
  const RecordField& name = Field("name");
  const RecordField& alias = Field("alias");
  const RecordField& city = Field("city");
  const RecordField& level = Field("level");
  const RecordField& setupFlags = Field("setupFlags");
};

// What the list writes before its first line: a header line for CSV, a
// heading for text, nothing for JSON.
std::string ListHeading(const std::string& format) {
  // The columns stand in the order in which AppendListLine writes its cells; change both together.
  if (format == "csv") return "record,name,alias,city,level,deleted\r\n";
  if (format == "text") {
    // The widths 7, 35, 35, 25 and 6, with two blanks between, must match those in AppendListLine.
    return RightAligned("record", 7) + "  " + Padded("name", 35) + "  " + Padded("alias", 35) + "  " +
           Padded("city", 25) + "  " + RightAligned("level", 6) + "  deleted\n";
  }
  return "";
}

// One record's line of the list, in the format asked for.
void AppendListLine(std::string& out, const std::string& format, const ListFields& fields, long number,
                    const std::uint8_t* record) {
  // The lowest bit of the first flags byte marks a deleted record.
  const bool deleted = (record[fields.setupFlags.offset] & 1U) != 0;
  if (format == "json") {
    // ordered_json keeps the keys in the order they are set here; the plain json type would sort
    // them.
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
    AppendCsvCell(out, std::to_string(number), true);
    AppendCsvCell(out, FieldText(fields.name, record), false);
    AppendCsvCell(out, FieldText(fields.alias, record), false);
    AppendCsvCell(out, FieldText(fields.city, record), false);
    AppendCsvCell(out, FieldText(fields.level, record), false);
    AppendCsvCell(out, deleted ? "true" : "false", false);
    out += "\r\n";
  } else {
    // The line of a record not deleted ends after its level, with no blanks trailing.
    out += RightAligned(std::to_string(number), 7) + "  " + Padded(FieldText(fields.name, record), 35) + "  " +
           Padded(FieldText(fields.alias, record), 35) + "  " + Padded(FieldText(fields.city, record), 25) + "  " +
           RightAligned(FieldText(fields.level, record), 6) + (deleted ? "  yes" : "") + "\n";
  }
}

// Every record's line, or with a find text only those it matches.
int WriteList(const BaseOptions& base, const std::string& find, const std::string& format) {
  std::string needle;
  std::string why;
  // Done before the base is opened, so a find text that cannot be converted is refused first.
  if (!Utf8ToCp437(find, needle, why)) return FailCommand("--find " + why);
  // With no find text the matcher is built but not asked, and every record is listed.
  const bool filtered = !find.empty();
  const RecordMatcher matcher(needle);
  std::unique_ptr<RecordReader> reader = OpenForReading(base);
  if (!reader) return kBadOptions;
  const ListFields fields;
  std::string out = ListHeading(format);
  for (std::int32_t index = 0; index < reader->Count(); ++index) {
    const std::uint8_t* record = reader->Get(index, why);
    if (record == nullptr) {
      // Lines gathered before the failed read are still written, ahead of the message.
      Out(out);
      return FailCommand(why);
    }
    if (filtered && !matcher.Matches(record)) continue;
    AppendListLine(out, format, fields, static_cast<long>(index) + 1, record);
    // Written out whenever 32768 bytes or more are gathered, so that the text held does not grow
    // with the base.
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
  };
  auto options = std::make_shared<Options>();
  app.add_option("--find", options->find, "only the records that the screen's find would stop at")->type_name("TEXT");
  AddFormatOption(app, options->format, {"text", "csv", "json"});
  return [options](const BaseOptions& base) { return WriteList(base, options->find, options->format); };
}

CommandRun DefineExport(CLI::App& app) {
  struct Options {
    std::string format;
    bool withPasswords = false;
  };
  auto options = std::make_shared<Options>();
  AddFormatOption(app, options->format, {"json", "csv"});
  app.add_flag("--with-passwords", options->withPasswords, "write the passwords too (left out otherwise)");
  return [options](const BaseOptions& base) {
    std::unique_ptr<RecordReader> reader = OpenForReading(base);
    if (!reader) return kBadOptions;
    const bool csv = options->format == "csv";
    std::string out;
    // The writer adds to out itself, so out is declared before it and emptied in place below.
    JsonRecordWriter json(out, options->withPasswords);
    // One string for all cells, so that its storage can be used again.
    std::string text;
    if (csv) {
      AppendCsvCell(out, "record", true);
      for (const RecordField& field : RecordFields()) {
        if (Shown(field, options->withPasswords)) AppendCsvCell(out, field.name, false);
      }
      out += "\r\n";
    }
    std::string why;
    for (std::int32_t index = 0; index < reader->Count(); ++index) {
      const std::uint8_t* record = reader->Get(index, why);
      if (record == nullptr) {
        Out(out);
        return FailCommand(why);
      }
      const long number = static_cast<long>(index) + 1;
      if (csv) {
        AppendCsvCell(out, std::to_string(number), true);
        for (const RecordField& field : RecordFields()) {
          if (!Shown(field, options->withPasswords)) continue;
          FieldTextTo(field, record, text);
          AppendCsvCell(out, text, false);
        }
        out += "\r\n";
      } else {
        json.Append(number, record);
      }
      if (out.size() >= (1U << 15)) {
        Out(out);
        out.clear();
      }
    }
    Out(out);
    return kDone;
  };
}
