// import: lines of JSON Lines or CSV applied to existing records, each
// found by its number or its name.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "store/change_access.h"
#include "commands/command_table.h"
#include "commands/import_lines.h"
#include "commands/input_text.h"
#include "records/json_library.h"
#include "commands/json_line.h"
#include "commands/json_stream.h"
#include "commands/line_applier.h"
#include "commands/progress.h"
#include "records/quoted_input.h"

namespace {

struct ImportOptions {
  std::string format;  // empty: found from the input's first byte
  // Empty when not given, which leaves the choice between JSON and CSV to the input's first byte.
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

// The options import takes, each bound to its place in options.
void AddImportOptions(CLI::App& app, ImportOptions& options) {
  // The type name already lists the choices, so the check's own description is emptied to keep the
  // help from listing them twice. The other options with a fixed set of words do the same.
  app.add_option("--format", options.format,
                 "the input's form (default: JSON when it starts with { or [, CSV otherwise)")
      ->type_name("json|csv")
      ->check(CLI::IsMember({"json", "csv"}).description(""));
  AddSeparatorOption(app, options.separator, true);
  app.add_option("--key", options.key,
                 "what finds each line's record: its record number (the default) or its name, which one record "
                 "not flagged deleted must hold")
      ->type_name("record|name")
      ->check(CLI::IsMember({"record", "name"}).description(""));
  AddDateOrderOption(app, options.dateOrder);
  app.add_option("--encoding", options.encoding,
                 "how the input is written (default utf-8); input that starts with a UTF-16 byte order mark is read "
                 "as UTF-16 whatever is given")
      ->type_name("utf-8|cp1252|latin1|cp437")
      ->check(CLI::IsMember({"utf-8", "cp1252", "latin1", "cp437"}).description(""));
  app.add_flag("--rename", options.rename,
               "let a line rename its record (a line naming another caller than the record's is refused "
               "otherwise)");
  app.add_flag("--allow-duplicate-name", options.allowDuplicateName,
               "let a name be given that another record not flagged deleted holds");
  app.add_flag("--dry-run", options.dryRun, "say what would change and write nothing");
  app.add_flag("--quiet", options.quiet, "show no progress on a terminal (the summary is said still)");
  app.add_flag("--keep-going", options.keepGoing,
               "go on past a group of lines that another program's lock kept out whole (the import stops there "
               "otherwise)");
  app.footer(kFieldsFooter);
}

// One import, as options say, of the lines on standard input.
int RunImport(const ImportOptions& options, const BaseOptions& base) {
  // Still 0 after SeparatorGiven means that no separator was given; the tests below rely on it.
  char separator = 0;
  std::string why;
  if (!SeparatorGiven(options.separator, separator, why)) return FailCommand(why);
  // Only a format given as json conflicts. With no format given, a separator settles on CSV
  // further down.
  if (separator != 0 && options.format == "json") return FailCommand("--separator is for CSV input only");
  // Must outlive the applier, which is handed its reader and writer without owning them.
  ChangeAccess access = OpenForChanges(base, "import", options.dryRun);
  if (!access.opened()) return FailCommand(access.error);
  const bool byName = options.key == "name";
  LineRules rules;
  rules.allowDuplicateName = options.allowDuplicateName;
  // With --key name the name only finds the record, and the importers leave it out of the values
  // to write, so no line can rename and there is nothing to guard.
  rules.renameNeedsSaying = !byName && !options.rename;
  rules.dateOrder = DateOrderOf(options.dateOrder);
  LineApplier applier(*access.reader, access.writer.get(), rules);
  applier.StopAtHeldGroup(!options.keepGoing);
  InputText input(stdin);
  // Set before the first byte is asked for below, so that no input is read under another encoding.
  if (!options.encoding.empty() && !input.SetEncoding(options.encoding, why)) return FailCommand(why);
  // The part done is told by the bytes read of a file; a pipe has no end
  // to tell by.
  struct stat st {};
  // 0 when the size cannot be had or the input is no regular file. An empty file gives 0 too,
  // which also keeps the division below from dividing by zero.
  const double size = SystemCalls::Posix().Fstat(STDIN_FILENO, st) == 0 && S_ISREG(st.st_mode) ? static_cast<double>(st.st_size) : 0;
  Progress progress("import", options.quiet, 0);
  applier.OnLine([&](long read) {
    // 250,000 bytes read of a 1,000,000 byte file give 0.25. The size was taken once at the start,
    // so a file that grows meanwhile could pass 1 and is held there; -1 stands for a part not
    // known.
    progress.Update(static_cast<std::uint64_t>(read),
                    size > 0 ? std::min(1.0, static_cast<double>(input.readBytes()) / size) : -1);
  });
  const int first = input.FirstByte();
  bool json = options.format == "json";
  // Input starting with { or [ is JSON, and a header such as "record,level" is CSV. Empty input
  // (first below 0) counts as JSON, whose importer then refuses it as empty. A separator makes it
  // CSV whatever the first byte.
  if (options.format.empty()) json = separator == 0 && (first == '{' || first == '[' || first < 0);
  // Asked for only when the input is JSON, so that a CSV import does not depend on the library,
  // and before ImportJson parses anything.
  if (json && !JsonLibraryOpen(why)) return FailCommand(why);
  std::vector<std::string> notes;
  // What both importers return is dropped, because the last group is still to be flushed and can
  // change the status. Only CSV has notes; for JSON they stay empty.
  json ? ImportJson(input, applier, byName) : ImportCsv(input, applier, separator, byName, notes);
  applier.FlushGroup();  // the last group: what it comes to counts too
  const int status = applier.Status();
  // Input that failed partway does not undo or skip the lines read before it: they have been
  // flushed by now and the summary still counts them. The failure then takes the place of the
  // applier's status as the result.
  const int failure = input.failure().empty() ? kDone : FailCommand(input.failure());
  // Ended before the summary, so that the two do not mix on a terminal.
  progress.Finish();
  applier.Summarize(kLineWords, notes);
  return failure != kDone ? failure : status;
}

CommandRun DefineImport(CLI::App& app) {
  // Shared with the returned closure, since the options bound to it are filled only when the
  // command line is parsed, after this function has returned.
  auto options = std::make_shared<ImportOptions>();
  AddImportOptions(app, *options);
  return [options](const BaseOptions& base) { return RunImport(*options, base); };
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
