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
  if (std::string why; !EntryParserReady(why)) {
    contents.problems.push_back(collector.named + " was not read: " + why);
    return collector.Contents(JournalFile::ScanEnd{.wholeEnd = from}, problems);
  }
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


namespace {

// An entry a read of the unsettled ones has found no outcome of so far:
// where its line is, to be read whole once the scan is over.
struct Waiting {
  std::string id;
  off_t offset;
  std::size_t length;
  std::size_t lineNumber;
};

// The unsettled entries that a later entry of their record follows: the
// first such of each, and the check of the record as that write found it
// (see JournalEntry::followedBy). Read from the first of them up to end,
// the end of the scan that found them.
void FindFollowers(JournalFile& file, JournalContents& contents, const std::vector<off_t>& at, off_t end) {
  // Not yet followed, by the record their line names.
  std::unordered_map<std::int32_t, std::vector<std::size_t>> open;
  off_t first = end;
  for (std::size_t k = 0; k < contents.entries.size(); ++k) {
    open[contents.entries[k].record].push_back(k);
    first = std::min(first, at[k]);
  }
  std::vector<std::string> problems;
  std::string id;
  std::string word;
  file.ScanLines(
      JournalFile::ScanStart{first, 0, file.generation()},
      [&](std::string_view text, std::size_t, off_t offset) {
        bool isOutcome = false;
        if (open.empty() || offset >= end || !PeekLine(text, id, isOutcome, word) || isOutcome) return;
        const auto waiting = open.find(RecordNumberOf(text));
        if (waiting == open.end()) return;
        JournalEntry later;
        if (!EntryFromLine(text, id, later)) return;
        std::erase_if(waiting->second, [&](std::size_t k) {
          JournalEntry& earlier = contents.entries[k];
          if (offset <= at[k] || earlier.record != later.record || !EntryOfBase(later, earlier.users, earlier.file)) {
            return false;
          }
          earlier.followedBy = later.id;
          earlier.followerCheckBefore = later.checkBefore;
          return true;
        });
        if (waiting->second.empty()) open.erase(waiting);
      },
      problems);
}

// The entries still without an outcome, each by the number of its id,
// as a scan from start finds them; the lines no start can be told of go
// to collector, which names the damaged ones. cutLine: the line a crash
// cut at the journal's end, if any.
JournalFile::ScanEnd ScanForWaiting(JournalFile& file, JournalFile::ScanStart start, EntryCollector& collector,
                                    std::unordered_map<std::uint64_t, Waiting>& waiting,
                                    std::vector<std::string>& problems, std::string& cutLine) {
  return file.ScanLines(
      start,
      [&](std::string_view text, std::size_t lineNumber, off_t offset) {
        LineStart line;
        JournalOutcome outcome{};
        if (!PeekStart(text, line) || (line.isOutcome && !JournalOutcomeFromName(line.word, outcome))) {
          collector.TakeLine(text, lineNumber);
        } else if (line.isOutcome) {
          waiting.erase(line.idValue);
        } else {
          waiting.emplace(line.idValue, Waiting{std::string(line.id), offset, text.size(), lineNumber});
        }
      },
      problems, &cutLine);
}

// The entries left waiting, in the journal's order; waiting is emptied
// and its memory given back.
std::vector<std::pair<std::uint64_t, Waiting>> InJournalOrder(std::unordered_map<std::uint64_t, Waiting>& waiting) {
  std::vector<std::pair<std::uint64_t, Waiting>> left(waiting.begin(), waiting.end());
  std::unordered_map<std::uint64_t, Waiting>().swap(waiting);
  std::sort(left.begin(), left.end(), [](const auto& a, const auto& b) { return a.second.offset < b.second.offset; });
  return left;
}

// The entries left, read whole into collector; where the line of each
// entry taken is, in the order taken.
std::vector<off_t> ReadLeftWhole(JournalFile& file, const std::vector<std::pair<std::uint64_t, Waiting>>& left,
                                 EntryCollector& collector, std::vector<std::string>& problems) {
  JournalContents& contents = collector.contents;
  std::vector<off_t> at;
  std::vector<char> line;
  std::string id;
  std::string word;
  for (const auto& [key, w] : left) {
    bool isOutcome = false;
    if (!file.ReadSpan(w.offset, w.length, line) ||
        !PeekLine(std::string_view(line.data(), line.size()), id, isOutcome, word) || isOutcome || id != w.id) {
      // Changed since it was scanned (the journal is only appended to):
      // not judged now.
      problems.push_back(collector.named + ": line " + std::to_string(w.lineNumber) + " could not be read again");
      continue;
    }
    const std::size_t entries = contents.entries.size();
    const std::string_view text(line.data(), line.size());
    if (!collector.TakeLine(text, w.lineNumber)) {
      // An append a crash cut lost at least the brace that ends its line:
      // a whole line that is damaged announced no write, and its id may
      // be of an entry settled long before.
      if (!text.ends_with('}')) contents.damagedIds.push_back(w.id);
    } else if (contents.entries.size() > entries) {
      at.push_back(w.offset);
    }
  }
  return at;
}

// An entry cut at the journal's end: its append never finished, so the
// write it announced never began. (A cut outcome leaves its entry
// unsettled, to be judged from the record.) One whole line of the same
// entry, read among those left, says otherwise.
void NoteCutEntry(const std::string& cutLine, const std::vector<std::pair<std::uint64_t, Waiting>>& left,
                  JournalContents& contents) {
  std::string id;
  std::string word;
  bool isOutcome = false;
  if (PeekLine(cutLine, id, isOutcome, word) && !isOutcome && !std::any_of(left.begin(), left.end(), [&](const auto& w) {
        return w.first == EntryIdValue(id);
      })) {
    contents.damagedIds.push_back(id);
  }
}

}  // namespace

JournalContents ReadUnsettledEntries(JournalFile& file, JournalFile::ScanStart start) {
  // Most lines are settled entries and their outcomes: those are told
  // apart by the start of the line, and only where the lines of the
  // entries still without an outcome are is kept (an outcome comes in the
  // next line or nearly), to be read whole at the end. The read holds a
  // few entries' places, however long the journal.
  std::unordered_map<std::uint64_t, Waiting> waiting;
  std::string cutLine;
  EntryCollector collector(file, nullptr);
  JournalContents& contents = collector.contents;
  std::vector<std::string> problems;
  contents.start = start.offset;
  const JournalFile::ScanEnd end = ScanForWaiting(file, start, collector, waiting, problems, cutLine);
  const std::vector<std::pair<std::uint64_t, Waiting>> left = InJournalOrder(waiting);
  if (std::string why; !left.empty() && !EntryParserReady(why)) {
    // Nothing is judged, so that nothing is settled on a guess.
    problems.push_back(collector.named + ": its unsettled entries were not read: " + why);
    return collector.Contents(end, problems);
  }
  const std::vector<off_t> at = ReadLeftWhole(file, left, collector, problems);
  if (!contents.entries.empty()) FindFollowers(file, contents, at, end.wholeEnd);
  NoteCutEntry(cutLine, left, contents);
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

