// The change journal's entries: what one says of a write (its record, the
// changed fields, the span of bytes it covers and what they held before and
// after), the outcomes a write can have, and what a read of the journal
// gives besides its entries.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One changed field as the journal keeps it: values as text, except that a
// secret field (the password) keeps no value, only that it changed.
struct JournalChange {
  std::string field;
  std::string before;
  std::string after;
  bool secret = false;
};

enum class JournalOutcome {
  none,        // not settled: the write may have been cut
  finished,    // the record holds the entry's after-image
  failed,      // the write failed and the record was put back
  notWritten,  // settled after a crash: the write never reached the file
  completed,   // settled after a crash: a cut write completed from the after-image
  leftAlone,   // settled after a crash: the span holds bytes of another program
};

// The word the journal writes for an outcome, and back; false for a word it
// does not know.
const char* JournalOutcomeName(JournalOutcome outcome);
// The outcome as the readers of the history say it: the journal's word, or
// "unfinished" for a write that has none yet.
const char* JournalOutcomeWord(JournalOutcome outcome);
bool JournalOutcomeFromName(std::string_view name, JournalOutcome& outcome);

struct JournalEntry {
  std::string id;    // 16 hex digits, unique in the journal
  std::string batch;  // the batch of writes it is one of (16 hex digits); empty in entries of the version before
  std::string time;  // UTC, ISO 8601, to the second
  int node = 0;
  std::string source;       // screen, set, import, undo
  // The user base as entries name it: JournalBaseName of its absolute
  // path. (Entries of the versions before name it by that path, which a
  // read turns into the same name.)
  std::string users;
  std::string file;         // its file's identity (see FileIdentity); empty in entries of the versions before
  std::int32_t record = 0;  // 1-based, as on screen
  std::vector<JournalChange> changes;
  std::size_t spanOffset = 0;  // the bytes the write covers, within the record
  std::size_t spanLength = 0;
  std::vector<std::uint8_t> spanBefore;  // the span's bytes before the write
  std::vector<std::uint8_t> spanAfter;   // and after it
  std::uint64_t checkBefore = 0;         // RecordCheck of the whole record before the write
  std::uint64_t checkAfter = 0;          // and after it
  // Entries of the version before kept the whole record before and after
  // the write (from which the span's bytes and the checks are made when
  // they are read); empty in this version's entries.
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
  std::string undoes;  // for an undo, the id of the entry it takes back

  // Filled in by reading: the last outcome appended for this entry, and
  // where its line starts in the file read (-1 when not told).
  JournalOutcome outcome = JournalOutcome::none;
  std::string outcomeTime;
  off_t lineAt = -1;
  // Filled in by ReadUnsettled for an entry without an outcome: the first
  // later entry of the same user base and record, if there is one, and the
  // check of the record as that later write found it. A write of a record
  // is made under its lock after every write of it before, so an entry that
  // a later one follows was no write a crash cut: the later one says
  // whether it was made.
  std::string followedBy;
  std::uint64_t followerCheckBefore = 0;
};

// The identity of a user base's file as entries name it: its device and
// inode in hex ("fe00:a721f5").
std::string FileIdentity(dev_t device, ino_t inode);
// The name entries give the user base of this path (absolute, links
// resolved): 16 hex digits of a 64-bit hash of the path, as long whatever
// the path's length.
std::string JournalBaseName(std::string_view path);
// Whether entry is of the user base of this name (see JournalBaseName) and
// file identity (empty when not known): by either, so that its entries are
// found by any path to the same file (a hard link, a bind mount), and by its
// path once a packer has put a new file in its place.
bool EntryOfBase(const JournalEntry& entry, const std::string& users, const std::string& file);

// What the journal holds, oldest entry first, and what was wrong with it:
// one line per damaged line that was skipped, and for a journal that ends
// inside a line (an append cut by a crash), a line saying so.
struct JournalContents {
  std::vector<JournalEntry> entries;
  std::vector<std::string> problems;
  off_t start = 0;  // where the read began (the checkpoint, for ReadUnsettled)
  off_t end = 0;  // just after the last whole line read
  std::size_t cutBytes = 0;  // the bytes of a cut line after it
  std::string trimmedBefore;  // when the journal was trimmed: the time before which entries went
  std::uint64_t generation = 0;  // which file of the journal was read (see Journal::generation)
  // From ReadUnsettled: the ids of entries whose line is damaged (an append
  // cut by a crash, so the write it announced never began), not yet marked.
  std::vector<std::string> damagedIds;
};

// Which entries a read newest first gives: those of the user base of this
// name or file (see EntryOfBase), and of one record or one batch if asked.
struct HistoryFilter {
  std::string users;        // the base's name (JournalBaseName)
  std::int32_t record = 0;  // 0: every record
  std::string batch;        // empty: every batch
  std::string file;         // the base's file identity; empty: by its name alone
};

// What such a read found beside the entries.
struct HistoryRead {
  std::vector<std::string> problems;  // damaged lines, by number, and a cut end
  std::string trimmedBefore;          // when the journal was trimmed: the time before which entries went
  std::vector<off_t> damagedAt;       // where damaged lines start
  std::vector<off_t> longAt;          // where lines over the longest start
  bool cutEnd = false;                // the journal ends in a cut line
  int error = 0;                      // errno of a lock or a read that failed: not read whole
  off_t end = 0;                      // the journal's size as the read began: what it read up to
  std::uint64_t generation = 0;       // which file of the journal it read (see Journal::generation)
};

// Whether id is an entry id as the journal makes them: 16 hex digits.
bool IsEntryId(std::string_view id);

// Whether the entry's span, and the bytes it keeps of it, lie within a
// record of recordSize bytes.
bool SpanFits(const JournalEntry& entry, std::size_t recordSize);

// Where an unsettled entry's write got to, judged from the record's bytes
// now (recordSize bytes).
enum class SpanState {
  after,    // the span holds the after-image
  before,   // the span holds the before-image
  cut,      // each byte of the span is its before or its after byte
  foreign,  // some byte is neither, or the entry does not fit the record
};

SpanState JudgeSpan(const JournalEntry& entry, const std::uint8_t* record, std::size_t recordSize);

// Drops the bytes an entry keeps of its record, for a reader that only
// lists entries.
void DropImages(JournalEntry& entry);

// The check value of a whole record's bytes that an entry keeps for the
// record before and after its write.
std::uint64_t RecordCheck(const std::uint8_t* bytes, std::size_t size);
// The check values of two records of size bytes each, as RecordCheck gives
// them, made in one pass (a writer checks the record before and after).
void RecordChecks(const std::uint8_t* a, const std::uint8_t* b, std::size_t size, std::uint64_t& checkA,
                  std::uint64_t& checkB);
// The record before and after the entry's write (recordSize bytes each),
// made from the record as it is now (the bytes outside the span, which the
// write did not change) and the entry's span; false with why set when the
// entry does not fit the record, or the record's bytes outside the span are
// not what they were at the write (another program wrote there since).
bool EntryImages(const JournalEntry& entry, const std::uint8_t* record, std::size_t recordSize,
                 std::vector<std::uint8_t>& before, std::vector<std::uint8_t>& after, std::string& why);

// The changes between two record images (each at least the smallest
// record's size) as an entry lists them: the password's only as changed.
std::vector<JournalChange> JournalChanges(const std::uint8_t* before, const std::uint8_t* after);
// Whether an unsettled entry may be settled against the record as it is
// now (recordSize bytes): its images (see EntryImages) can be made, and
// agree with its list of changes.
// An entry that was damaged or forged is never applied; why says what is
// wrong with it.
bool EntryAgrees(const JournalEntry& entry, const std::uint8_t* record, std::size_t recordSize, std::string& why);

// Hex text of bytes and back (false for text that is not hex of whole bytes).
std::string ToHex(const std::vector<std::uint8_t>& bytes);
bool FromHex(const std::string& text, std::vector<std::uint8_t>& bytes);
