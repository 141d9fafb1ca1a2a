// How the commands reach the user base: reading streams the file a chunk
// of records at a time under a shared lock, so that no command ever holds
// the base whole; writing goes record by record through the user base's
// locked, re-reading, merging write, the same one the editor saves with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/user_base_file.h"
#include "records/field_codec.h"
#include "records/user_record.h"

// The options every command takes, as the editor takes them.
struct BaseOptions {
  std::string users;
  long recordSize = static_cast<long>(kUserRecordSize);
  std::string systemDir;  // empty: the user base's directory
  long node = 1;
};

class RecordReader {
 public:
  // How many records one read takes in.
  static constexpr std::int32_t kChunkRecords = 128;

  // Opens path read-only and checks that it is a user base of recordSize
  // records; nullptr with error set on failure.
  static std::unique_ptr<RecordReader> Open(const std::string& path, std::size_t recordSize, std::string& error);
  ~RecordReader();

  std::int32_t Count() const { return count_; }
  std::size_t recordSize() const { return recordSize_; }
  // Record index (0-based): recordSize bytes followed by zeros up to
  // UserBase::kBufferSize, valid until the next call; nullptr if it cannot
  // be read (error set), past the end when another program has cut the
  // file since it was opened (PastTheEnd says it).
  const std::uint8_t* Get(std::int32_t index, std::string& error);
  bool pastTheEnd() const { return pastTheEnd_; }
  // Record index alone, read afresh under its own shared lock into buffer
  // (UserBase::kBufferSize bytes, zeros after the record); false with error
  // set. For a few records far apart, which Get would read a chunk each of.
  bool ReadOne(std::int32_t index, std::uint8_t* buffer, std::string& error) const;
  // Drops what was read, so that the next Get reads the file afresh.
  void Forget() { first_ = -1; }
  // Records first to first + count - 1 into buffer (count * recordSize()
  // bytes, each record without padding), a chunk of kChunkRecords at a time
  // from a multiple of it, each chunk under its lock as Get reads it. Safe
  // on many threads at once. Gives the records read: count, or those of the
  // chunks before the one that could not be read (error set).
  std::int32_t ReadRun(std::int32_t first, std::int32_t count, std::uint8_t* buffer, std::string& error) const;
  // Who owns the file (who may own its journal too).
  uid_t owner() const { return owner_; }
  // The file's identity, as journal entries name it.
  const std::string& fileIdentity() const { return file_; }

 private:
  RecordReader(int fd, std::size_t recordSize, std::int32_t count, const struct stat& st);
  // Records first to first + count - 1 (in the base) into buffer under
  // their lock; false with error set when they cannot be read. With whole,
  // a file that ends before the last of them (another program cut it since
  // it was opened) is no failure: whole is set to the records it holds.
  bool ReadLocked(std::int32_t first, std::int32_t count, std::uint8_t* buffer, std::string& error,
                  std::int32_t* whole = nullptr) const;

  int fd_;
  std::size_t recordSize_;
  std::int32_t count_;
  uid_t owner_;
  std::string file_;
  bool pastTheEnd_ = false;  // the last Get found the file ending before its record
  std::int32_t first_ = -1;  // the first record in chunk_, or -1
  std::int32_t held_ = 0;    // how many records chunk_ holds
  std::vector<std::uint8_t> chunk_;
  std::vector<std::uint8_t> record_;  // one record and its padding
};

// What a value does to its field: replaces it, or (for a set of flags,
// given as FIELD+ or FIELD-) turns the flags it names on or off.
enum class ValueMode : std::uint8_t { replace, turnOn, turnOff };

// One value of a line of input, for one field: either a text (CSV, the
// command line) or a JSON value.
struct FieldValue {
  const RecordField* field = nullptr;
  bool isJson = false;
  std::string text;  // for a JSON number that is no whole number, as written (empty: not known)
  const nlohmann::json* json = nullptr;  // owned by whoever made the value
  ValueMode mode = ValueMode::replace;

  // The key it was given by: the field's name, with + or - for a mode.
  std::string Key() const {
    return std::string(field->name) + (mode == ValueMode::turnOn ? "+" : mode == ValueMode::turnOff ? "-" : "");
  }
};

// Puts the values into the record, dates read in order; on refusal names
// the value and why.
bool ApplyValues(const std::vector<FieldValue>& values, std::uint8_t* record, const FieldValue*& refused,
                 std::string& why, DateOrder order = DateOrder::dmy);

// Writes a command's changes as one batch of the journal, in groups of at
// most kGroupRecords records or kGroupMs of work: each group is written by
// the user base with one flush of the journal and one of the base, each
// record under its own lock, re-read and merged, so that a change refused
// refuses its own record only.
class RecordWriter {
 public:
  // stopped: the journal could not take the write, and no later write
  // can be made either; gone: the record is past the end of the base
  // (another program cut it); held: another program held the base or the
  // record past the wait.
  enum class Outcome { unchanged, written, conflict, failed, stopped, gone, held };
  static constexpr std::size_t kGroupRecords = 1000;
  static constexpr std::int64_t kGroupMs = 100;

  // What became of one queued change, once its group was written.
  struct Result {
    Outcome outcome = Outcome::written;
    std::string why;    // for a conflict, a failure, a stop or a record gone; the holder's lock when held
    std::string entry;  // written: its journal entry
  };

  explicit RecordWriter(std::unique_ptr<FileUserBase> users);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  std::int32_t Count() { return users_->Count(); }
  // Reads record index afresh and puts the values in: unchanged when no
  // decoded value changes, failed when a value is refused (why set), and
  // written when the change is queued for the group (its Result comes from
  // Flush, in the order of queueing). changes gets what is to change.
  Outcome Queue(std::int32_t index, const std::vector<FieldValue>& values, std::vector<FieldChange>& changes,
                std::string& why);
  // The same on record index as the caller read it (UserBase::kBufferSize
  // bytes), without reading it again: the group's write reads it under the
  // lock and merges another program's changes since.
  Outcome Queue(std::int32_t index, const std::uint8_t* read, const std::vector<FieldValue>& values,
                std::vector<FieldChange>& changes, std::string& why);
  // The same with the values in already: changed is read with them, and
  // changes says what they change.
  Outcome QueueChanged(std::int32_t index, const std::uint8_t* read, const std::uint8_t* changed,
                       const std::vector<FieldChange>& changes);
  // Whether the group is due to be written (full, or its time is up), and
  // whether it holds a change of record index (which must be written before
  // another change of it is queued).
  bool GroupDue() const;
  bool Holds(std::int32_t index) const;
  bool Empty() const { return queued_.empty(); }
  // Writes the group queued: each change's result, in the order queued.
  std::vector<Result> Flush();
  // The batch's id in the journal.
  const std::string& batchId() const { return batch_; }
  // The id of the journal entry of the last write.
  const std::string& lastEntryId() const { return users_->lastEntryId(); }

 private:
  std::unique_ptr<FileUserBase> users_;
  std::string batch_;
  std::vector<FileUserBase::QueuedWrite> queued_;
  std::unordered_set<std::int32_t> held_;  // the records of queued_
  std::int64_t groupStartMs_ = 0;
};

// Why record index cannot be read or written, the base holding records
// records now: "record 91001 is past the end of the user base (it has 50000
// records now)".
std::string PastTheEnd(std::int32_t index, std::int32_t records);

// The change journal in the base's system directory (the base's own
// directory when none is given).
std::string JournalPathOf(const BaseOptions& options);
// Settles what a crash left unfinished in the base's journal, as every
// start does: the lines to tell the sysop. None when there is no journal
// yet, or when the base or the journal cannot be opened for writing (a
// command that writes says why itself).
std::vector<std::string> SettleJournalAtStart(const BaseOptions& options);

// What a command that only reads says of the journal at its start: how
// many writes a crash may have cut (it settles none of them), or why the
// journal is not to be trusted.
struct JournalAtStart {
  std::vector<std::string> lines;
  bool trusted = true;
};
JournalAtStart ReportUnsettledAtStart(const BaseOptions& options);
// The base's journal opened only to read, with the base's owner (baseOwner)
// among those who may own it: nullptr with error empty when there is no
// journal (no write was ever journalled), with error set when it cannot be
// opened or is not to be trusted.
std::unique_ptr<Journal> OpenJournalToRead(const BaseOptions& options, uid_t baseOwner, std::string& error);
// The user base's path as the journal names it: absolute, links resolved.
std::string BaseJournalName(const std::string& users);

// The one place a command opens the user base for writing; source names the
// command that writes ("set", "import", "undo"), for the journal that every
// write goes into first. Without a journal nothing can be written: nullptr
// with error set.
std::unique_ptr<RecordWriter> OpenForWriting(const BaseOptions& options, std::string_view source, std::string& error);
std::unique_ptr<RecordWriter> OpenForWriting(const BaseOptions& options, std::string_view source, std::string& error,
                                             FileOps& ops);
// The user base itself, opened for writing as above.
std::unique_ptr<FileUserBase> OpenBaseForWriting(const BaseOptions& options, std::string_view source,
                                                 std::string& error, FileOps& ops = FileOps::Posix());
