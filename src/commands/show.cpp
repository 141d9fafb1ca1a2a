// show: one record, every field decoded.
#include <memory>

#include "commands/columns.h"
#include "commands/command_table.h"
#include "commands/json_line.h"

namespace {

// Options are held by a shared_ptr that the returned function copies: the parser fills them after
// DefineShow has returned, and they must live until the command runs.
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
    // A negative index means the argument was refused, and RecordArgument has put the exit status
    // in status.
    if (index < 0) return status;
    // Indexes start at 0 and record numbers at 1, so index 11 is shown as record 12.
    const long number = static_cast<long>(index) + 1;
    std::string why;
    const std::uint8_t* record = reader->Get(index, why);
    if (record == nullptr) {
      ReportRefusal(0, number, "", why);
      return kSomeRefused;
    }
    // The whole record is put together first and handed to Out once, whichever format was asked
    // for.
    std::string out;
    if (options->format == "json") {
      JsonRecordWriter(options->withPasswords).Append(out, number, record);
    } else {
      out += Padded("record", 16) + std::to_string(number) + "\n";
      for (const RecordField& field : RecordFields()) {
        // FieldShown decides by the field and --with-passwords; the JSON writer is given the same
        // option, so a change to what is hidden has to cover both forms.
        if (!FieldShown(field, options->withPasswords)) continue;
        out += Padded(std::string(field.name), 16) + FieldText(field, record) + "\n";
      }
    }
    Out(out);
    return kDone;
  };
}

}  // namespace

const CommandDefinition kShowCommand = {
    "show",
    "N [--format text|json] [--with-passwords]",
    "Show one record, every field decoded.",
    // Examples, for the end of its --help.
    "tarvik show 12 --users /bbs/data/users.bin\n"
    "tarvik show 12 --format json --users users.bin | jq .city\n",
    DefineShow,
};
