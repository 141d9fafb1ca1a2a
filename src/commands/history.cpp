// history: the change journal of the user base read back, newest first.
#include <memory>

#include "commands/columns.h"
#include "commands/command_table.h"
#include "journal/journal.h"
#include "records/json_text.h"
#include "records/quoted_input.h"

namespace {

// A text of the journal as the text form shows it: never a code for the
// terminal, never longer than a line.
std::string Shown(const std::string& text) { return QuotedInput(text); }

std::string ChangeText(const JournalChange& change) {
  if (change.secret) return Shown(change.field) + ": changed";
  return Shown(change.field) + ": \"" + Shown(change.before) + "\" -> \"" + Shown(change.after) + "\"";
}

// An entry as a JSON line, byte for byte as nlohmann's serializer writes
// the object of its keys in this order (the journal's texts are UTF-8, as
// its parser checked them): written straight out, since a history of many
// entries spent most of its time making and dumping the objects.
std::string EntryJsonLine(const JournalEntry& entry) {
  std::string line = "{\"entry\":";
  AppendJsonString(line, entry.id);
  line += ",\"batch\":";
  // An entry of the version before belongs to no batch: null.
  if (entry.batch.empty()) {
    line += "null";
  } else {
    AppendJsonString(line, entry.batch);
  }
  line += ",\"time\":";
  AppendJsonString(line, entry.time);
  line += ",\"node\":" + std::to_string(entry.node) + ",\"source\":";
  AppendJsonString(line, entry.source);
  line += ",\"record\":" + std::to_string(entry.record) + ",\"outcome\":";
  AppendJsonString(line, JournalOutcomeWord(entry.outcome));
  line += ",\"changes\":[";
  for (std::size_t k = 0; k < entry.changes.size(); ++k) {
    const JournalChange& change = entry.changes[k];
    line += k == 0 ? "{\"field\":" : ",{\"field\":";
    AppendJsonString(line, change.field);
    if (change.secret) {
      line += ",\"changed\":true}";
      continue;
    }
    line += ",\"before\":";
    AppendJsonString(line, change.before);
    line += ",\"after\":";
    AppendJsonString(line, change.after);
    line += '}';
  }
  line += ']';
  if (!entry.undoes.empty()) {
    line += ",\"undoes\":";
    AppendJsonString(line, entry.undoes);
  }
  line += "}\n";
  return line;
}

// text, padded with blanks to width bytes.
std::string Left(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// An entry in history's text form: its line, then its changes under it.
// (A node or record number wider than its heading pushes the rest on.)
std::string EntryText(const JournalEntry& entry) {
  std::string text = Left(entry.id, 16) + "  " + Left(entry.batch.empty() ? "-" : entry.batch, 16) + "  " +
                     Left(Shown(entry.time), 20) + "  " + RightAligned(std::to_string(entry.node), 4) + "  " +
                     Left(Shown(entry.source), 6) + "  " + RightAligned(std::to_string(entry.record), 6) + "  " +
                     JournalOutcomeWord(entry.outcome) + "\n";
  if (!entry.undoes.empty()) text += "    undoes " + entry.undoes + "\n";
  for (const JournalChange& change : entry.changes) text += "    " + ChangeText(change) + "\n";
  return text;
}

CommandRun DefineHistory(CLI::App& app) {
  struct Options {
    std::string given;  // N
    long number = 0;
    std::string batch;
    std::string format;
  };
  auto options = std::make_shared<Options>();
  app.add_option("N", options->given, "only the entries of this record (1 for the first)")->type_name("");
  app.add_option("--batch", options->batch, "only the entries of this batch (a command's writes, as undo takes it)")
      ->type_name("ID");
  AddFormatOption(app, options->format, {"text", "json"});
  return [options](const BaseOptions& base) {
    std::unique_ptr<RecordReader> reader = OpenForReading(base);
    if (!reader) return kBadOptions;  // a base that cannot be opened has no history
    int status = kDone;
    if (!options->given.empty()) options->number = RecordArgument(options->given, reader->Count(), status) + 1;
    if (status != kDone) return status;
    if (!options->batch.empty() && !IsEntryId(options->batch)) {
      return FailCommand("--batch '" + QuotedInput(options->batch) + "' is not a batch id (16 hex digits)");
    }
    // Opened only to read: none there means no write was ever journalled.
    std::string error;
    std::unique_ptr<Journal> journal = OpenJournalToRead(base, reader->owner(), error);
    if (!journal) return error.empty() ? kDone : FailCommand(error);
    // Newest first, as the journal is read from its end: each entry is said
    // as it is found, and none is kept.
    const HistoryFilter filter{BaseJournalName(base.users), static_cast<std::int32_t>(options->number), options->batch,
                               reader->fileIdentity()};
    const bool json = options->format == "json";
    bool any = false;
    HistoryRead read;
    journal->ReadNewestFirst(
        filter,
        [&](JournalEntry& entry) {
          if (json) {
            Out(EntryJsonLine(entry));
          } else {
            if (!any) {
              Out(Left("entry", 16) + "  " + Left("batch", 16) + "  " + Left("time", 20) + "  " + RightAligned("node", 4) +
                  "  " + Left("source", 6) + "  " + RightAligned("record", 6) + "  outcome\n");
            }
            Out(EntryText(entry));
          }
          any = true;
          return !OutputFailed();
        },
        read);
    ReportProblems(read.problems);
    // A journal not read whole is a failure, said as one (its problem says why).
    return read.error != 0 ? kBadOptions : kDone;
  };
}

}  // namespace

const CommandDefinition kHistoryCommand = {
    "history",
    "[N] [--batch ID] [--format text|json]",
    "The change journal's entries, newest first: of the base, of record N, or of one batch.",
    // Examples, for the end of its --help.
    "tarvik history 12 --users users.bin\n"
    "tarvik history --batch 1f2e3d4c5b6a7980 --format json --users users.bin\n",
    DefineHistory,
    Unsettled::sayIfTrusted,
};
