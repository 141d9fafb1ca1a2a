/*
 * Gives the commands access to the user base file and its journal. RecordReader reads records in
 * chunks under shared locks and serves them from memory. RecordWriter collects changes with Queue
 * and writes them as a group with Flush, keeping the bytes as read beside the bytes wanted so that
 * another program's changes can be told from its own. ApplyValues is the step between, putting
 * given values into a copy of a record. The functions at the end find the journal, settle or
 * report unfinished writes, and open the base with its journal attached before a RecordWriter is
 * made.
 */
#include "commands/user_base_access.h"
#include "records/quoted_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

namespace {

// Locks (F_RDLCK) or unlocks (F_UNLCK) count records from first, waiting
// for a lock as long as the user base's own reads do.
bool LockRecords(int fd, std::size_t recordSize, std::int32_t first, std::int32_t count, short type) {
  // The lock belongs to the open file description, not the process, so it also holds against
  // another descriptor of this program that was opened separately.
  FileOps& ops = FileOps::Posix();
  const std::int64_t deadline = ops.NowMs() + FileUserBase::LockWaitMs();
  int pause = FileUserBase::kFirstPauseMs;
  for (;;) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(first) * static_cast<off_t>(recordSize);
    lock.l_len = static_cast<off_t>(count) * static_cast<off_t>(recordSize);
    // The kernel requires l_pid to be 0 for F_OFD_ calls and refuses the lock with EINVAL
    // otherwise.
    lock.l_pid = 0;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINTR || type == F_UNLCK) continue;
    // EAGAIN and EACCES mean that another holder is in the way, which is worth waiting for; other
    // errors will not pass with time.
    if (errno != EAGAIN && errno != EACCES) return false;
    // Tested after the attempt, so the lock is tried at least once even when the wait allowed is
    // 0.
    if (ops.NowMs() >= deadline) return false;
    ops.PauseMs(pause);
    // Each pause is twice the one before, up to the longest: short waits end quickly and long ones
    // do not keep the processor busy.
    pause = std::min(pause * 2, FileUserBase::kLongestPauseMs);
  }
}

// Reads up to count bytes, fewer where the file ends: how many, or -1 with
// errno set.
ssize_t ReadUpTo(int fd, std::uint8_t* buffer, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    // pread may give fewer bytes than asked, so the loop goes on from where it stopped. It leaves
    // the file position alone.
    const ssize_t n = ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // Zero bytes is the end of the file: the count so far is returned, and the caller decides
    // whether that is enough.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Whether value is what the record holds in that field already, in its
// decoded form; scratch is any string to work in.
bool HoldsValue(const FieldValue& value, const std::uint8_t* record, std::string& scratch) {
  if (value.isJson) return FieldHoldsJson(*value.field, *value.json, record, scratch);
  FieldTextTo(*value.field, record, scratch);
  return scratch == value.text;
}

// Whether value is what the record holds, so that it is kept as it is and
// not judged. A date's text is the record's in day, month, year order: read
// in another order, the same text is another date, unless it is no date
// at all (a stored date that is none, given as it is).
bool KeepsValue(const FieldValue& value, const std::uint8_t* record, DateOrder order, std::string& scratch) {
  if (!HoldsValue(value, record, scratch)) return false;
  // Example: a stored 03/04/73 is 3 April. Given again under dmy it is the same date and is kept;
  // under mdy it means 4 March, so it has to go through SetField.
  if (value.field->kind != FieldKind::date || order == DateOrder::dmy) return true;
  // HoldsValue uses scratch as working space, and for a JSON value it need not end up holding the
  // date's text, so it is filled again.
  FieldTextTo(*value.field, record, scratch);
  GivenDate date;
  std::string why;
  return !ReadDate(scratch, order, date, why);
}

// The user base's reason for a failed write, as a command says it: the
// screen's advice to move away and back has no place here.
std::string CommandProblem(std::string problem) {
  if (problem.empty()) return "not written";
  if (const std::size_t advice = problem.find("; move away and back"); advice != std::string::npos) {
    // Everything from the advice on is cut: "X; move away and back to retry" becomes "X; not
    // written".
    problem.erase(advice);
    problem += "; not written";
  }
  return problem;
}

}  // namespace

std::unique_ptr<RecordReader> RecordReader::Open(const std::string& path, std::size_t recordSize, std::string& error) {
  // The upper limit is what lets Get and ReadOne fit any record into kBufferSize bytes and fill
  // the rest with zeros.
  if (recordSize < kMinimumRecordSize || recordSize > UserBase::kBufferSize) {
    error = "record size " + std::to_string(recordSize) + " is not from " + std::to_string(kMinimumRecordSize) +
            " to " + std::to_string(UserBase::kBufferSize) + " bytes";
    return nullptr;
  }
  int fd = -1;
  do {
    // O_NOCTTY keeps a path that names a terminal from becoming the controlling one; the check
    // below then turns it away.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = "cannot open user base " + QuotedInput(path) + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // Asked of the open descriptor and not of the path, so that the file checked is the file read
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "user base " + QuotedInput(path) + " is not a regular file";
    ::close(fd);
    return nullptr;
  }
  // A remainder means that the record size does not fit this file, and reading on would take each
  // record after the first from the wrong place, or the file ends inside a record.
  if (static_cast<std::uint64_t>(st.st_size) % recordSize != 0) {
    error = "user base " + QuotedInput(path) + " holds " + std::to_string(st.st_size) + " bytes, not a whole number of " +
            std::to_string(recordSize) + "-byte records";
    ::close(fd);
    return nullptr;
  }
  const std::uint64_t records = static_cast<std::uint64_t>(st.st_size) / recordSize;
  // Indexes are 32-bit, so a larger base is read only up to INT32_MAX records.
  const auto count = static_cast<std::int32_t>(std::min<std::uint64_t>(records, INT32_MAX));
  // The reader owns fd from here and closes it in its destructor; the refusals above close it
  // themselves.
  return std::unique_ptr<RecordReader>(new RecordReader(fd, recordSize, count, st));
}

// record_ starts as zeros and Get copies only recordSize_ bytes into it, so its tail stays zero
// for every short record. owner_ and file_ describe the file as it was opened.
RecordReader::RecordReader(int fd, std::size_t recordSize, std::int32_t count, const struct stat& st)
    : fd_(fd),
      recordSize_(recordSize),
      count_(count),
      owner_(st.st_uid),
      file_(FileIdentity(st.st_dev, st.st_ino)),
      record_(UserBase::kBufferSize, 0) {}

RecordReader::~RecordReader() { ::close(fd_); }

// Returns a record of kBufferSize bytes inside the reader's own memory, which the next call may
// overwrite. A record already in the chunk is served without a lock or a read, so a change made by
// another program since then is not seen; ReadOne reads afresh.
const std::uint8_t* RecordReader::Get(std::int32_t index, std::string& error) {
  pastTheEnd_ = false;
  // count_ is fixed when the base is opened, so records added later are out of range here.
  if (index < 0 || index >= count_) {
    error = "no such record";
    return nullptr;
  }
  if (first_ < 0 || index < first_ || index >= first_ + held_) {
    // The old chunk is given up before its memory is reused. If the read fails, first_ stays
    // negative and the next call reads again instead of serving mixed bytes.
    first_ = -1;
    // Chunks start at multiples of kChunkRecords: were that 64, index 130 would load from 128.
    // Going through the base in order therefore takes one read for each chunk.
    const std::int32_t first = index - index % kChunkRecords;
    const std::int32_t wanted = std::min(kChunkRecords, count_ - first);
    chunk_.resize(static_cast<std::size_t>(wanted) * recordSize_);
    // Another program may have cut the file since it was opened: the
    // records it still holds are read.
    std::int32_t whole = 0;
    if (!ReadLocked(first, wanted, chunk_.data(), error, &whole)) return nullptr;
    first_ = first;
    held_ = whole;
  }
  // Reached when the file has been cut since it was opened, so that the chunk holds fewer whole
  // records than were asked for.
  if (index >= first_ + held_) {
    struct stat st {};
    // The message gives the size the file has now; if that cannot be had, the end of what the
    // chunk held is used.
    const std::int32_t now = ::fstat(fd_, &st) == 0 ? static_cast<std::int32_t>(std::min<std::uint64_t>(
                                                          static_cast<std::uint64_t>(st.st_size) / recordSize_, INT32_MAX))
                                                    : first_ + held_;
    error = PastTheEnd(index, now);
    pastTheEnd_ = true;
    return nullptr;
  }
  const std::uint8_t* record = chunk_.data() + static_cast<std::size_t>(index - first_) * recordSize_;
  if (recordSize_ == UserBase::kBufferSize) return record;  // no padding to add
  std::memcpy(record_.data(), record, recordSize_);
  return record_.data();
}

// Returns how many records were read. Fewer than asked can mean the end of the base, with error
// left as it was, or a failed read, with error set and the records before it good. The buffer
// takes them recordSize_ bytes apart, with no padding.
std::int32_t RecordReader::ReadRun(std::int32_t first, std::int32_t count, std::uint8_t* buffer,
                                   std::string& error) const {
  if (first < 0 || count <= 0 || first >= count_) return 0;
  count = std::min(count, count_ - first);
  std::int32_t done = 0;
  while (done < count) {
    const std::int32_t at = first + done;
    // Each read ends at a chunk boundary, so no lock covers more than one chunk. With 64 to a
    // chunk, 10 records from 60 are read as 4 and then 6.
    const std::int32_t chunk = std::min(kChunkRecords - at % kChunkRecords, count - done);
    if (!ReadLocked(at, chunk, buffer + static_cast<std::size_t>(done) * recordSize_, error)) return done;
    done += chunk;
  }
  return done;
}

bool RecordReader::ReadLocked(std::int32_t first, std::int32_t count, std::uint8_t* buffer, std::string& error,
                              std::int32_t* whole) const {
  if (!LockRecords(fd_, recordSize_, first, count, F_RDLCK)) {
    error = std::string("cannot lock the records to read them: ") + std::strerror(errno);
    return false;
  }
  const std::size_t wanted = static_cast<std::size_t>(count) * recordSize_;
  const ssize_t read = ReadUpTo(fd_, buffer, wanted, static_cast<off_t>(first) * static_cast<off_t>(recordSize_));
  // Kept because unlocking makes system calls that may change errno before the failure is put into
  // words.
  const int readErrno = errno;
  LockRecords(fd_, recordSize_, first, count, F_UNLCK);
  if (read < 0) {
    error = std::string("cannot read the user base: ") + std::strerror(readErrno);
    return false;
  }
  // whole tells which rule holds for a short read. Given, the number of complete records is
  // reported and a part of one is not counted; null, anything less than all the records asked for
  // is an error.
  if (whole != nullptr) {
    *whole = static_cast<std::int32_t>(static_cast<std::size_t>(read) / recordSize_);
    return true;
  }
  if (static_cast<std::size_t>(read) != wanted) {
    error = "cannot read the user base: it ended early";
    return false;
  }
  return true;
}

// Reads past the chunk held for Get and leaves it untouched. buffer must have room for kBufferSize
// bytes, since the part beyond the record is cleared.
bool RecordReader::ReadOne(std::int32_t index, std::uint8_t* buffer, std::string& error) const {
  if (index < 0 || index >= count_) {
    error = "no such record";
    return false;
  }
  if (!ReadLocked(index, 1, buffer, error)) return false;
  std::memset(buffer + recordSize_, 0, UserBase::kBufferSize - recordSize_);
  return true;
}

// Changes record in place, in the order of values. After a refusal the earlier values are already
// in it, so the caller should work on a copy and drop it, as RecordWriter::Queue does. refused
// points into values and is valid only as long as they are.
bool ApplyValues(const std::vector<FieldValue>& values, std::uint8_t* record, const FieldValue*& refused,
                 std::string& why, DateOrder order) {
  std::string scratch;
  for (const FieldValue& value : values) {
    bool stored = false;
    // Turning flags on or off depends on the flags the record has, so these modes skip the test
    // for a value that is already held.
    if (value.mode != ValueMode::replace) {
      const bool on = value.mode == ValueMode::turnOn;
      stored = value.isJson ? TurnFlagsFromJson(*value.field, *value.json, on, record, why)
                            : TurnFlagsFromText(*value.field, value.text, on, record, why);
    } else if (KeepsValue(value, record, order, scratch)) {
      // A value equal to the stored one is not judged, so a record holding something that would be
      // refused today can still be given back unchanged.
      continue;
    } else {
      stored = value.isJson ? SetFieldFromJson(*value.field, *value.json, record, why, order, value.text)
                            : SetFieldFromText(*value.field, value.text, record, why, order);
    }
    if (!stored) {
      refused = &value;
      return false;
    }
  }
  return true;
}

// One batch spans the writer's whole life: it begins here and ends in the destructor, however many
// groups are flushed between.
RecordWriter::RecordWriter(std::unique_ptr<FileUserBase> users) : users_(std::move(users)) {
  batch_ = users_->BeginBatch();
}

RecordWriter::~RecordWriter() {
  // The results of this last Flush are lost, so a caller that has to report them calls Flush
  // itself before the writer goes.
  if (!queued_.empty()) Flush();
  users_->EndBatch();
}

RecordWriter::Outcome RecordWriter::Queue(std::int32_t index, const std::vector<FieldValue>& values,
                                          std::vector<FieldChange>& changes, std::string& why) {
  // Read afresh, so the change is built on what the file holds now; the other Queue builds on a
  // record the caller has read.
  std::vector<std::uint8_t> fresh(UserBase::kBufferSize);
  if (!users_->Read(index, fresh.data())) {
    changes.clear();
    why = "cannot be read";
    return Outcome::failed;
  }
  return Queue(index, fresh.data(), values, changes, why);
}

RecordWriter::Outcome RecordWriter::Queue(std::int32_t index, const std::uint8_t* read,
                                          const std::vector<FieldValue>& values, std::vector<FieldChange>& changes,
                                          std::string& why) {
  changes.clear();
  // read must point to kBufferSize bytes, padding included, as RecordReader::Get gives them.
  std::vector<std::uint8_t> changed(read, read + UserBase::kBufferSize);
  const FieldValue* refused = nullptr;
  if (!ApplyValues(values, changed.data(), refused, why)) {
    // The reason is put after the key of the refused value, and nothing has been queued.
    why = refused->Key() + " " + why;
    return Outcome::failed;
  }
  changes = DescribeChanges(read, changed.data());
  return QueueChanged(index, read, changed.data(), changes);
}

RecordWriter::Outcome RecordWriter::QueueChanged(std::int32_t index, const std::uint8_t* read,
                                                 const std::uint8_t* changed, const std::vector<FieldChange>& changes) {
  if (changes.empty()) return Outcome::unchanged;
  const std::size_t size = users_->recordSize();
  FileUserBase::QueuedWrite write;
  write.index = index;
  write.base.assign(read, read + size);
  write.mine.assign(changed, changed + size);
  // A field whose decoded value stays keeps every byte it had.
  for (const RecordField& field : RecordFields()) {
    // Fields that do not fit this record size end the loop, which counts on RecordFields listing
    // them in order of offset.
    if (field.offset + field.size > size) break;
    if (!FieldDiffers(field, read, changed)) {
      // Different bytes can decode to the same value. Putting the old ones back keeps this write
      // from touching a field that nobody asked to change.
      std::memcpy(write.mine.data() + field.offset, read + field.offset, field.size);
    }
  }
  if (write.mine == write.base) return Outcome::unchanged;
  // The age of a group counts from its first write, not from its latest.
  if (queued_.empty()) groupStartMs_ = FileOps::Posix().NowMs();
  write.changes = changes;
  held_.insert(index);
  queued_.push_back(std::move(write));
  return Outcome::written;
}

// Nothing flushes by itself when this turns true: the caller has to ask and then call Flush. An
// empty queue is not due by time.
bool RecordWriter::GroupDue() const {
  return queued_.size() >= kGroupRecords ||
         (!queued_.empty() && FileOps::Posix().NowMs() - groupStartMs_ >= kGroupMs);
}

// A queued change is not in the file until Flush, so a record that is held would be read from
// there without it.
bool RecordWriter::Holds(std::int32_t index) const { return held_.count(index) > 0; }

// Writes the queue as one group and gives one result for each write, in the order queued. The
// tests below go from the most definite cause to the least, and the first that fits decides the
// outcome.
std::vector<RecordWriter::Result> RecordWriter::Flush() {
  users_->WriteGroup(queued_);
  std::vector<Result> results(queued_.size());
  std::vector<std::uint8_t> now(UserBase::kBufferSize);
  for (std::size_t i = 0; i < queued_.size(); ++i) {
    const FileUserBase::QueuedWrite& write = queued_[i];
    Result& result = results[i];
    result.entry = write.entryId;
    // A stored write needs no reason, and its result keeps the outcome it was made with.
    if (write.stored) continue;
    const std::string& problem = write.problem;
    result.why = CommandProblem(problem);
    // Told apart from the other failures as stopped, since the trouble is with the journal and not
    // with this record.
    if (problem.starts_with("Journal:")) {
      result.outcome = Outcome::stopped;
      continue;
    }
    if (write.recordsNow >= 0) {
      result.outcome = Outcome::gone;
      result.why = PastTheEnd(write.index, write.recordsNow);
      continue;
    }
    if (!write.heldBy.empty()) {
      result.outcome = Outcome::held;
      result.why = write.heldBy;
      continue;
    }
    result.outcome = problem.starts_with("Conflict:") || problem.starts_with("Changed elsewhere too:")
                         ? Outcome::conflict
                         : Outcome::failed;
    // Name the field when another program changed one that this write
    // changes too.
    if (!users_->Read(write.index, now.data())) continue;
    for (const FieldChange& change : write.changes) {
      const RecordField* field = FindRecordField(change.field);
      // base is the record as it was read before the change. If this write changes city and level
      // and the file's city now differs from base, the reason names city; a field that only the
      // other program changed is not looked at.
      if (field != nullptr && FieldDiffers(*field, write.base.data(), now.data())) {
        result.why = "another program changed " + change.field + " since it was read; not written";
        result.outcome = Outcome::conflict;
        break;
      }
    }
  }
  // Emptied whatever the outcomes were: a refused write is not tried again unless the caller
  // queues it anew.
  queued_.clear();
  held_.clear();
  return results;
}

// Takes an index from 0 and names the record from 1: index 11 with 10 records gives "record 12 is
// past the end of the user base (it has 10 records now)".
std::string PastTheEnd(std::int32_t index, std::int32_t records) {
  return "record " + std::to_string(index + 1) + " is past the end of the user base (it has " +
         std::to_string(records) + (records == 1 ? " record now)" : " records now)");
}

std::unique_ptr<RecordWriter> OpenForWriting(const BaseOptions& options, std::string_view source, std::string& error) {
  return OpenForWriting(options, source, error, FileOps::Posix());
}

std::string JournalPathOf(const BaseOptions& options) {
  // systemDir is joined as it stands, so it must end with a slash. Without it the journal lies
  // beside the base: data/users.bin gives data/ and the file name, and a bare users.bin gives the
  // file name alone.
  if (!options.systemDir.empty()) return options.systemDir + Journal::kFileName;
  const std::size_t slash = options.users.find_last_of('/');
  return (slash == std::string::npos ? std::string() : options.users.substr(0, slash + 1)) + Journal::kFileName;
}

std::vector<std::string> SettleJournalAtStart(const BaseOptions& options) {
  struct stat st {};
  // With no journal there is nothing to settle, and returning here keeps this step from opening
  // the base. lstat also finds a link that leads nowhere.
  if (::lstat(JournalPathOf(options).c_str(), &st) != 0) return {};
  std::string error;
  std::unique_ptr<FileUserBase> users =
      FileUserBase::Open(options.users, static_cast<std::size_t>(options.recordSize), error);
  if (!users) return {};
  std::vector<std::string> lines = users->AttachJournal(JournalPathOf(options), "", static_cast<int>(options.node));
  // A journal that cannot be opened: a command that writes says so when it
  // opens the base for writing; one that only reads needs no journal.
  if (users->journal() == nullptr) lines.clear();
  return lines;
}

// Only reads: it counts the unfinished writes and leaves completing them to a command that writes.
JournalAtStart ReportUnsettledAtStart(const BaseOptions& options) {
  JournalAtStart found;
  std::string error;
  struct stat base {};
  if (::stat(options.users.c_str(), &base) != 0) return found;  // the command says why itself
  JournalOwners owners;
  owners.baseOwner = base.st_uid;
  std::unique_ptr<Journal> journal = Journal::OpenToRead(JournalPathOf(options), error, JournalFileOps::Posix(), owners);
  if (!journal) {
    // No journal and no error text gives an empty report; only a journal that could not be opened
    // for a stated reason is told.
    if (!error.empty()) {
      found.lines.push_back(error);
      found.trusted = false;
    }
    return found;
  }
  const std::string users = BaseJournalName(options.users);
  const std::string file = FileIdentity(base.st_dev, base.st_ino);
  JournalContents contents = journal->ReadUnsettled();
  // Damaged entries count whichever base they were for, while readable ones count only when they
  // have no outcome yet and EntryOfBase matches them to this base by name or file identity.
  std::size_t unsettled = contents.damagedIds.size();
  for (const JournalEntry& entry : contents.entries) {
    if (entry.outcome == JournalOutcome::none && EntryOfBase(entry, users, file)) ++unsettled;
  }
  if (unsettled == 1) {
    found.lines.push_back("1 write a crash may have cut; the next write or `tarvik settle` completes it");
  } else if (unsettled > 1) {
    found.lines.push_back(std::to_string(unsettled) +
                          " writes a crash may have cut; the next write or `tarvik settle` completes them");
  }
  return found;
}

std::unique_ptr<Journal> OpenJournalToRead(const BaseOptions& options, uid_t baseOwner, std::string& error) {
  // Cleared first, so that text left by an earlier call is not taken for the reason of this one.
  error.clear();
  JournalOwners owners;
  owners.baseOwner = baseOwner;
  return Journal::OpenToRead(JournalPathOf(options), error, JournalFileOps::Posix(), owners);
}

std::string BaseJournalName(const std::string& users) {
  // Resolves links and relative parts, so the same base reached by two paths gets one name.
  // realpath allocates the result, which is freed below; when it fails the path is used as given.
  char* resolved = ::realpath(users.c_str(), nullptr);
  if (resolved == nullptr) return users;
  std::string name = resolved;
  std::free(resolved);
  return name;
}

std::unique_ptr<FileUserBase> OpenBaseForWriting(const BaseOptions& options, std::string_view source,
                                                 std::string& error, FileOps& ops) {
  std::unique_ptr<FileUserBase> users =
      FileUserBase::Open(options.users, static_cast<std::size_t>(options.recordSize), error, ops);
  if (!users) return nullptr;
  // Settled when the command started; opened now (or, when missing, made
  // by the first write that needs it), so that a journal that cannot be
  // written stops the command before any line is read.
  users->AttachJournal(JournalPathOf(options), std::string(source), static_cast<int>(options.node), false);
  // A null return always comes with the base or the journal having failed to open, and the user
  // base opened above is released with it.
  if (!users->CheckJournal(error)) return nullptr;
  return users;
}

std::unique_ptr<RecordWriter> OpenForWriting(const BaseOptions& options, std::string_view source,
                                             std::string& error, FileOps& ops) {
  std::unique_ptr<FileUserBase> users = OpenBaseForWriting(options, source, error, ops);
  if (!users) return nullptr;
  // The writer takes over the user base, and its constructor begins the batch at once.
  return std::make_unique<RecordWriter>(std::move(users));
}
