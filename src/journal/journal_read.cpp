#include "journal/journal_read.h"

#include <climits>
#include <unordered_map>

#include "journal/journal_lines.h"

namespace {

// The entries of a read from the start, each with its last outcome, and
// the damaged lines named.
struct EntryCollector {
  EntryCollector(JournalFile& file, const EntryFilter* filter) : named(file.QuotedName()), keep(filter), file_(file) {}

  // Takes one line read whole; false for a damaged one.
  bool TakeLine(std::string_view text, std::size_t lineNumber);
  // An entry's line (as its start says, the entry of id); false for a
  // damaged one.
  bool TakeEntry(std::string_view text, std::string_view id);
  // The contents, once the scan ended at end with problems of its own.
  JournalContents Contents(const JournalFile::ScanEnd& end, const std::vector<std::string>& problems) {
    contents.end = end.wholeEnd;
    contents.problems.insert(contents.problems.end(), problems.begin(), problems.end());
    contents.cutBytes = end.cutBytes;
    contents.generation = file_.generation();
    return std::move(contents);
  }

  const std::string named;
  const EntryFilter* keep;
  JournalContents contents;
  std::unordered_map<std::string, std::size_t> byId;

 private:
  JournalFile& file_;
};

bool EntryCollector::TakeLine(std::string_view text, std::size_t lineNumber) {
  // What a line is, the start of the line says, as every reader of the
  // journal takes it: an outcome by its word and its entry's id (a crash
  // may cut it after them), an entry by its id and then read whole.
  std::string id;
  std::string word;
  bool isOutcome = false;
  if (PeekLine(text, id, isOutcome, word)) {
    JournalOutcome outcome{};
    if (isOutcome && JournalOutcomeFromName(word, outcome)) {
      const auto found = byId.find(id);
      if (found != byId.end()) {
        JournalEntry& entry = contents.entries[found->second];
        entry.outcome = outcome;
        entry.outcomeTime = std::string(OutcomeTimeOf(text));
      }
      return true;
    }
    if (!isOutcome && TakeEntry(text, id)) return true;
  } else if (IsCutBeforeId(text)) {
    return true;
  } else if (TrimMarkTime(text, contents.trimmedBefore)) {
    // A trim's mark: the entries before its time are no longer here.
    return true;
  }
  contents.problems.push_back(named + ": line " + std::to_string(lineNumber) + " is damaged and was skipped");
  return false;
}

bool EntryCollector::TakeEntry(std::string_view text, std::string_view id) {
  JournalEntry entry;
  if (!EntryFromLine(text, id, entry)) return false;
  if (keep != nullptr && !(*keep)(entry)) return true;
  if (!byId.emplace(entry.id, contents.entries.size()).second) return false;  // the same id twice
  contents.entries.push_back(std::move(entry));
  return true;
}

// The record number an entry's line gives, read from its text: the first
// "record" key, which no JSON string can hold unescaped; 0 when there is
// none. Only a guess, to find the lines worth reading whole.
std::int32_t RecordNumberOf(std::string_view line) {
  constexpr std::string_view kRecord = "\"record\":";
  const std::size_t at = line.find(kRecord);
  if (at == std::string_view::npos) return 0;
  std::int64_t number = 0;
  for (std::size_t i = at + kRecord.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    number = number * 10 + (line[i] - '0');
    if (number > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(number);
}

}  // namespace

JournalContents ReadEntries(JournalFile& file, const EntryFilter& keep, off_t from, std::uint64_t generation) {
  EntryCollector collector(file, keep ? &keep : nullptr);
  JournalContents& contents = collector.contents;
  std::vector<std::string> problems;
  // A damaged entry or outcome that has a whole outcome of the same entry
  // after it was an append cut by a crash and settled since: that is no
  // news, and it is not named.
  std::unordered_map<std::string, std::vector<std::size_t>> damagedById;
  std::vector<bool> settledProblem;
  std::string id;
  std::string word;
  const JournalFile::ScanEnd end = file.ScanLines(
      JournalFile::ScanStart{from, 0, generation},
      [&](std::string_view text, std::size_t lineNumber, off_t) {
        const bool taken = collector.TakeLine(text, lineNumber);
        settledProblem.resize(contents.problems.size(), false);
        bool isOutcome = false;
        if (!PeekLine(text, id, isOutcome, word)) return;
        if (!taken) {
          damagedById[id].push_back(contents.problems.size() - 1);
        } else if (isOutcome) {
          const auto found = damagedById.find(id);
          if (found == damagedById.end()) return;
          for (const std::size_t problem : found->second) settledProblem[problem] = true;
          damagedById.erase(found);
        }
      },
      problems);
  std::size_t left = 0;
  for (std::size_t i = 0; i < contents.problems.size(); ++i) {
    if (settledProblem[i]) continue;
    if (left != i) contents.problems[left] = std::move(contents.problems[i]);
    ++left;
  }
  contents.problems.resize(left);
  return collector.Contents(end, problems);
}


JournalContents ReadUnsettledEntries(JournalFile& file, JournalFile::ScanStart start) {
  // Most lines are settled entries and their outcomes: those are told
  // apart by the start of the line, and only the lines of entries left
  // without an outcome are read whole. An entry's text is kept only until
  // its outcome comes, which is the next line or nearly.
  // An entry that a later entry of its record follows is read whole with
  // the first such (they are few: a write of a record comes after its
  // outcome, but where a crash or a refusal left none).
  struct Waiting {
    std::string id;
    std::string text;
    std::size_t lineNumber;
    bool settled;
    std::int32_t record;
    std::string followedBy;
    std::uint64_t followerCheckBefore = 0;
  };
  std::vector<Waiting> waiting;
  std::unordered_map<std::string, std::size_t> waitingById;
  std::unordered_map<std::int32_t, std::vector<std::size_t>> openByRecord;  // not settled, not yet followed
  // A waiting entry read whole, with this read's own contents, for comparing
  // bases; empty id when damaged.
  auto whole = [](const Waiting& w) {
    JournalEntry entry;
    if (!EntryFromLine(w.text, w.id, entry)) entry.id.clear();
    return entry;
  };
  std::string cutLine;
  EntryCollector collector(file, nullptr);
  JournalContents& contents = collector.contents;
  std::vector<std::string> problems;
  std::string id;
  std::string word;
  contents.start = start.offset;
  const JournalFile::ScanEnd end = file.ScanLines(
      start,
      [&](std::string_view text, std::size_t lineNumber, off_t) {
        bool isOutcome = false;
        JournalOutcome outcome{};
        if (!PeekLine(text, id, isOutcome, word) || (isOutcome && !JournalOutcomeFromName(word, outcome))) {
          collector.TakeLine(text, lineNumber);
          return;
        }
        if (isOutcome) {
          const auto found = waitingById.find(id);
          if (found != waitingById.end() && !waiting[found->second].settled) {
            Waiting& w = waiting[found->second];
            w.settled = true;
            std::string().swap(w.text);
            if (const auto open = openByRecord.find(w.record); open != openByRecord.end()) {
              std::erase(open->second, found->second);
              if (open->second.empty()) openByRecord.erase(open);
            }
          }
          return;
        }
        const std::int32_t record = RecordNumberOf(text);
        if (const auto open = openByRecord.find(record); open != openByRecord.end()) {
          JournalEntry later;
          if (EntryFromLine(text, id, later)) {
            std::erase_if(open->second, [&](std::size_t k) {
              Waiting& w = waiting[k];
              const JournalEntry earlier = whole(w);
              if (earlier.id.empty() || earlier.record != later.record ||
                  !EntryOfBase(later, earlier.users, earlier.file)) {
                return false;
              }
              w.followedBy = later.id;
              w.followerCheckBefore = later.checkBefore;
              return true;
            });
            if (open->second.empty()) openByRecord.erase(open);
          }
        }
        if (waitingById.emplace(id, waiting.size()).second) {
          openByRecord[record].push_back(waiting.size());
          waiting.push_back({id, std::string(text), lineNumber, false, record, {}, 0});
        }
      },
      problems, &cutLine);
  for (const Waiting& w : waiting) {
    if (w.settled) continue;
    if (!collector.TakeLine(w.text, w.lineNumber)) {
      contents.damagedIds.push_back(w.id);
    } else if (const auto found = collector.byId.find(w.id); found != collector.byId.end()) {
      contents.entries[found->second].followedBy = w.followedBy;
      contents.entries[found->second].followerCheckBefore = w.followerCheckBefore;
    }
  }
  // An entry cut at the journal's end: its append never finished, so the
  // write it announced never began. (A cut outcome leaves its entry
  // unsettled, to be judged from the record.)
  bool isOutcome = false;
  if (PeekLine(cutLine, id, isOutcome, word) && !isOutcome && waitingById.count(id) == 0) {
    contents.damagedIds.push_back(id);
  }
  return collector.Contents(end, problems);
}

bool OutcomeSince(JournalFile& file, const std::string& id, off_t from, std::uint64_t generation) {
  bool settled = false;
  std::vector<std::string> problems;
  std::string lineId;
  std::string word;
  file.ScanLines(
      JournalFile::ScanStart{from, 0, generation},
      [&](std::string_view text, std::size_t, off_t) {
        bool isOutcome = false;
        JournalOutcome outcome{};
        if (PeekLine(text, lineId, isOutcome, word) && isOutcome && lineId == id &&
            JournalOutcomeFromName(word, outcome)) {
          settled = true;
        }
      },
      problems);
  return settled;
}

