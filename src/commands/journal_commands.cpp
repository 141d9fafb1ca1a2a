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

namespace {

// The user base's path as the journal names it.
std::string JournalName(const std::string& users) {
  char* resolved = ::realpath(users.c_str(), nullptr);
  if (resolved == nullptr) return users;
  std::string name = resolved;
  std::free(resolved);
  return name;
}

// The journal of the base, or nullptr when it is not there (no write was
// ever journalled) or cannot be opened (said on stderr).
std::unique_ptr<Journal> OpenJournalToRead(const BaseOptions& base, bool& failed) {
  failed = false;
  const std::string path = JournalPathOf(base);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return nullptr;
  std::string error;
  std::unique_ptr<Journal> journal = Journal::Open(path, error);
  if (!journal) {
    FailCommand(error);
    failed = true;
  }
  return journal;
}

// What the entry's outcome says, for people and programs alike.
std::string OutcomeWord(const JournalEntry& entry) {
  return entry.outcome == JournalOutcome::none ? "unfinished" : JournalOutcomeName(entry.outcome);
}

std::string Quoted(const std::string& text) { return nlohmann::json(text).dump(); }

std::string ChangeText(const JournalChange& change) {
  if (change.secret) return change.field + ": changed";
  return change.field + ": " + Quoted(change.before) + " -> " + Quoted(change.after);
}

nlohmann::ordered_json EntryJson(const JournalEntry& entry) {
  nlohmann::ordered_json changes = nlohmann::ordered_json::array();
  for (const JournalChange& change : entry.changes) {
    if (change.secret) {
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
    const std::unique_ptr<RecordReader> reader = OpenForReading(base);
    if (!reader) return kBadOptions;  // a base that cannot be opened has no history
    int status = kDone;
    if (!options->given.empty()) options->number = RecordArgument(options->given, reader->Count(), status) + 1;
    if (status != kDone) return status;
    bool failed = false;
    std::unique_ptr<Journal> journal = OpenJournalToRead(base, failed);
    if (failed) return kBadOptions;
    JournalContents contents;
    if (journal) {
      const std::string users = JournalName(base.users);
      contents = journal->Read([&](JournalEntry& entry) {
        if (entry.users != users || (options->number != 0 && entry.record != options->number)) return false;
        entry.before.clear();  // the images are not shown
        entry.after.clear();
        return true;
      });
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
        out += left(entry->id, 16) + "  " + left(entry->time, 20) + "  " + right(std::to_string(entry->node), nodeWidth) +
               "  " + left(entry->source, 6) + "  " + right(std::to_string(entry->record), recordWidth) + "  " +
               OutcomeWord(*entry) + "\n";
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
    if (!OpenForReading(base)) return kBadOptions;
    bool failed = false;
    std::unique_ptr<Journal> journal = OpenJournalToRead(base, failed);
    if (failed) return kBadOptions;
    const std::string users = JournalName(base.users);
    // The entry, and the undos of it that were written.
    JournalContents contents;
    if (journal) {
      contents = journal->Read([&](JournalEntry& entry) {
        if (entry.users != users || (entry.id != *id && entry.undoes != *id)) return false;
        if (entry.id != *id) {
          entry.before.clear();
          entry.after.clear();
        }
        return true;
      });
      ReportJournalProblems(contents.problems);
    }
    auto refuse = [&](long record, const std::string& why) {
      ReportRefusal(0, record, "", why);
      return kSomeRefused;
    };
    const auto found = std::find_if(contents.entries.begin(), contents.entries.end(),
                                    [&](const JournalEntry& entry) { return entry.id == *id; });
    if (found == contents.entries.end()) return refuse(-1, "no journal entry " + *id + " for this user base");
    const JournalEntry& entry = *found;
    if (entry.outcome != JournalOutcome::finished && entry.outcome != JournalOutcome::completed) {
      return refuse(entry.record, "entry " + entry.id + " was not written (" + OutcomeWord(entry) + "); nothing to undo");
    }
    // The last undo of it that was written, to name when the record no
    // longer holds what the entry wrote. (An undo that was undone in turn
    // leaves the entry's values in place, and it can be undone again.)
    std::string undoneBy;
    for (const JournalEntry& undo : contents.entries) {
      if (undo.undoes == entry.id &&
          (undo.outcome == JournalOutcome::finished || undo.outcome == JournalOutcome::completed)) {
        undoneBy = undo.id;
      }
    }
    std::vector<const RecordField*> fields;
    for (const JournalChange& change : entry.changes) {
      const RecordField* field = FindRecordField(change.field);
      if (field == nullptr || field->offset + field->size > entry.before.size()) {
        return refuse(entry.record, "entry " + entry.id + " names a field this program does not know: " + change.field);
      }
      fields.push_back(field);
    }
    if (fields.empty()) return refuse(entry.record, "entry " + entry.id + " changed no field; nothing to undo");

    std::string error;
    std::unique_ptr<RecordWriter> writer = OpenForWriting(base, "undo", error);
    if (!writer) return FailCommand(error);
    const std::int32_t index = RecordIndex(entry.record, writer->Count(), error);
    if (index < 0) return refuse(entry.record, error);
    // The record's images are its recordSize bytes; the fields lie within.
    std::vector<std::uint8_t> before(entry.before);
    std::vector<std::uint8_t> after(entry.after);
    before.resize(UserBase::kBufferSize);
    after.resize(UserBase::kBufferSize);
    std::vector<FieldChange> changes;
    switch (writer->Restore(index, fields, before.data(), after.data(), entry.id, changes, error)) {
      case RecordWriter::Outcome::unchanged:
        return refuse(entry.record, "the record holds what entry " + entry.id + " found already; nothing undone");
      case RecordWriter::Outcome::conflict:
        if (!undoneBy.empty() && error.find("has changed since") != std::string::npos) {
          error = "entry " + entry.id + " was undone already, by entry " + undoneBy + "; " + error;
        }
        return refuse(entry.record, error);
      case RecordWriter::Outcome::failed:
        return refuse(entry.record, error);
      case RecordWriter::Outcome::written:
        break;
    }
    for (const FieldChange& change : changes) {
      const bool secret = change.field == "password";
      Out("record " + std::to_string(entry.record) + " " + change.field + ": " +
          (secret ? "(a password)" : Quoted(change.before)) + " -> " + (secret ? "(a password)" : Quoted(change.after)) +
          "\n");
    }
    Out("undone: entry " + entry.id + ", as entry " + writer->lastEntryId() + "\n");
    return kDone;
  };
}
