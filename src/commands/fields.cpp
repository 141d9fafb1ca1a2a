// fields: the fields of a record, each with its form and its range or
// length, as the other commands take and give them.
#include <memory>
#include <nlohmann/json.hpp>
#include <span>

#include "commands/columns.h"
#include "commands/command_table.h"
#include "commands/csv.h"

namespace {

// One line of tarvik fields: a JSON key and CSV column of the records, its
// form, and its range or length, as a text and as JSON members.
struct FieldForm {
  std::string field;
  std::string form;
  std::string range;
  // Merged into the JSON line after "field" and "form". It has to be an object even with no
  // members, as nlohmann's update refuses anything else.
  nlohmann::ordered_json json;
};

// The words in one text, with last standing only before the final one: a, b and c with ", " and "
// or " give "a, b or c", two words give "a or b". One word stands alone, and no words give an
// empty text.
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
  // The same limits as numbers() tells, as JSON numbers: a kind that calls one calls the other, so
  // that the text and the JSON agree.
  auto range = [&] {
    form.json["minimum"] = FieldLowest(field);
    form.json["maximum"] = FieldHighest(field);
  };
  switch (field.kind) {
    case FieldKind::text:
      form.form = "text";
      // One less than the field's size in both places: a size of 16 gives "at most 15 characters"
      // and a length of 15.
      form.range = "at most " + std::to_string(field.size - 1) + " characters";
      form.json["length"] = field.size - 1;
      break;
    case FieldKind::unsigned16:
    case FieldKind::signed16:
    case FieldKind::unsigned32:
      // The three integer kinds share a form; what tells them apart is the limits that FieldLowest
      // and FieldHighest give for the field.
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
      // Made an array before the loop, so that it is written as [] rather than null should there
      // be no words.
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
      // In the order of the positions: A is the first character, Z the 26th, 1 the 27th and 6 the
      // 32nd. Its length must stay the 32 said above.
      form.json["letters"] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";
      break;
    case FieldKind::setupFlags: {
      std::vector<std::string_view> names;
      for (int bit = 0; bit < kSetupFlagCount; ++bit) names.push_back(SetupFlagKey(bit));
      form.form = "flag names";
      // The last joint is a plain comma, not " or ", since several of the names can be given
      // together.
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
  // No maximum is given, as it depends on a user base and this command opens none.
  record.json["minimum"] = 1;
  forms.push_back(std::move(record));
  for (const RecordField& field : RecordFields()) forms.push_back(FormOf(field));
  return forms;
}

CommandRun DefineFields(CLI::App& app) {
  // The option is bound to this string and filled when the command line is parsed, after this
  // function has returned. The returned closure shares ownership to keep it alive until then.
  auto format = std::make_shared<std::string>();
  AddFormatOption(app, *format, {"text", "csv", "json"});
  return [format](const BaseOptions&) {
    std::string out;
    // The widths 17 and 12 must match those of the rows below, or the headings no longer stand
    // over their columns. JSON gets no heading, each of its lines being an object complete in
    // itself.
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
        // Ranges hold commas themselves, as in "DD/MM/YY, a real date, or 00/00/00 for none", so
        // the cells go through the CSV writer instead of being joined here.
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

}  // namespace

const CommandDefinition kFieldsCommand = {
    "fields",
    "[--format text|csv|json]",
    "The fields of a record, each with its form and its range or length; needs no user base.",
    // Examples, for the end of its --help.
    "tarvik fields\n"
    "tarvik fields --format json | jq -r .field\n",
    DefineFields,
    Unsettled::say,
    false,
};
