// history and undo: the change journal of the user base read back, and a
// journalled change taken back through the same merging write as any other.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "journal/journal.h"
#include "journal/journal_history.h"
#include "records/quoted_input.h"

namespace {

// The journal of the base, opened only to read: nullptr when it is not
// there (no write was ever journalled) or cannot be used (said on stderr,
// failed set).
std::unique_ptr<Journal> OpenJournalToRead(const BaseOptions& base, const RecordReader& reader, bool& failed) {
  failed = false;
  std::string error;
  JournalOwners owners;
  owners.baseOwner = reader.owner();
  std::unique_ptr<Journal> journal = Journal::OpenToRead(JournalPathOf(base), error, JournalFileOps::Posix(), owners);
  if (!journal && !error.empty()) {
    FailCommand(error);
    failed = true;
  }
  return journal;
}

// What the entry's outcome says, for people and programs alike.
std::string OutcomeWord(const JournalEntry& entry) {
  return entry.outcome == JournalOutcome::none ? "unfinished" : JournalOutcomeName(entry.outcome);
}

// The text as a JSON string: quotes and control characters are escaped, so a value holding a line
// break cannot break up the line it is printed on.
std::string Quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// A text of the journal as the text form shows it: never a code for the
// terminal, never longer than a line.
std::string Shown(const std::string& text) { return QuotedInput(text); }

std::string ChangeText(const JournalChange& change) {
  if (change.secret) return Shown(change.field) + ": changed";
  return Shown(change.field) + ": \"" + Shown(change.before) + "\" -> \"" + Shown(change.after) + "\"";
}

nlohmann::ordered_json EntryJson(const JournalEntry& entry) {
  // The ordered kind of JSON value keeps members in the order they are added, where the plain one
  // would sort them by name.
  nlohmann::ordered_json changes = nlohmann::ordered_json::array();
  for (const JournalChange& change : entry.changes) {
    if (change.secret) {
      // A secret field has "changed" in place of "before" and "after", so a program reading this
      // must not expect those two in each change.
      changes.push_back({{"field", change.field}, {"changed", true}});
    } else {
      changes.push_back({{"field", change.field}, {"before", change.before}, {"after", change.after}});
    }
  }
  nlohmann::ordered_json line = {{"entry", entry.id},         {"time", entry.time},
                                 {"node", entry.node},        {"source", entry.source},
                                 {"record", entry.record},    {"outcome", OutcomeWord(entry)},
                                 {"changes", changes}};
  if (!entry.undoes.empty()) line["undoes"] = entry.undoes;
  return line;
}

void ReportJournalProblems(const std::vector<std::string>& problems) {
  // Problems found while reading the journal are reported but do not stop the command; the entries
  // that could be read are still used.
  for (const std::string& problem : problems) ReportRefusal(0, -1, "", problem);
}

}  // namespace

CommandRun DefineHistory(CLI::App& app) {
  struct Options {
    std::string given;  // N
    long number = 0;
    std::string format;
  };
  auto options = std::make_shared<Options>();
  app.add_option("N", options->given, "only the entries of this record (1 for the first)")->type_name("");
  AddFormatOption(app, options->format, {"text", "json"});
  return [options](const BaseOptions& base) {
    std::unique_ptr<RecordReader> reader = OpenForReading(base);
    if (!reader) return kBadOptions;  // a base that cannot be opened has no history
    int status = kDone;
    if (!options->given.empty()) options->number = RecordArgument(options->given, reader->Count(), status) + 1;
    if (status != kDone) return status;
    bool failed = false;
    std::unique_ptr<Journal> journal = OpenJournalToRead(base, *reader, failed);
    if (failed) return kBadOptions;
    JournalHistory contents;
    if (journal) {
      contents = RecordHistory(*journal, BaseJournalName(base.users), static_cast<std::int32_t>(options->number));
      ReportJournalProblems(contents.problems);
    }
    std::string out;
    if (options->format == "json") {
      for (auto entry = contents.entries.rbegin(); entry != contents.entries.rend(); ++entry) {
        out += EntryJson(*entry).dump() + "\n";
      }
    } else if (!contents.entries.empty()) {
      // The widest node and record numbers set their columns.
      std::size_t nodeWidth = 4;
      std::size_t recordWidth = 6;
      for (const JournalEntry& entry : contents.entries) {
        nodeWidth = std::max(nodeWidth, std::to_string(entry.node).size());
        recordWidth = std::max(recordWidth, std::to_string(entry.record).size());
      }
      auto right = [](const std::string& text, std::size_t width) {
        return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
      };
      auto left = [](const std::string& text, std::size_t width) {
        return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
      };
      out += left("entry", 16) + "  " + left("time", 20) + "  " + right("node", nodeWidth) + "  " + left("source", 6) +
             "  " + right("record", recordWidth) + "  outcome\n";
      for (auto entry = contents.entries.rbegin(); entry != contents.entries.rend(); ++entry) {
        out += left(entry->id, 16) + "  " + left(Shown(entry->time), 20) + "  " +
               right(std::to_string(entry->node), nodeWidth) + "  " + left(Shown(entry->source), 6) + "  " +
               right(std::to_string(entry->record), recordWidth) + "  " + OutcomeWord(*entry) + "\n";
        if (!entry->undoes.empty()) out += "    undoes " + entry->undoes + "\n";
        for (const JournalChange& change : entry->changes) out += "    " + ChangeText(change) + "\n";
      }
    }
    Out(out);
    return kDone;
  };
}

CommandRun DefineUndo(CLI::App& app) {
  auto id = std::make_shared<std::string>();
  app.add_option("ID", *id, "the journal entry to take back, as history shows it")->required();
  return [id](const BaseOptions& base) {
    std::string error;
    std::unique_ptr<FileUserBase> users = OpenBaseForWriting(base, "undo", error);
    if (!users) return FailCommand(error);
    const UndoOutcome undo = users->UndoEntry(*id);
    ReportJournalProblems(undo.problems);
    if (undo.status == UndoOutcome::Status::failed) return FailCommand(undo.why);
    if (undo.status == UndoOutcome::Status::refused) {
      ReportRefusal(0, undo.record, "", undo.why);
      return kSomeRefused;
    }
    for (const FieldChange& change : undo.changes) {
      const bool secret = change.field == "password";
      Out("record " + std::to_string(undo.record) + " " + change.field + ": " +
          (secret ? "(a password)" : Quoted(change.before)) + " -> " + (secret ? "(a password)" : Quoted(change.after)) +
          "\n");
    }
    Out("undone: entry " + *id + ", as entry " + undo.entryId + "\n");
    return kDone;
  };
}

CommandRun DefineSettle(CLI::App& /*app*/) {
  return [](const BaseOptions& base) {
    // The settling itself was done at the start, as for every command that
    // writes; what is left is to say when the journal could not be used.
    struct stat st {};
    if (::lstat(JournalPathOf(base).c_str(), &st) != 0) return kDone;  // no journal: nothing to settle
    std::string error;
    if (!OpenBaseForWriting(base, "settle", error)) return FailCommand(error);
    return kDone;
  };
}
