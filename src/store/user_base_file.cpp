/*
 * Reads and writes the records of a base file on disk, and ties together the parts that lock,
 * journal, write and undo. Read keeps a copy of the record in asRead_ and its index in lastRead_;
 * Write sends that copy along with the caller's buffer, so that the writer can tell the caller's
 * changes from another program's. Reads and writes first follow the path, in case the file was
 * replaced, and a record read from the old file cannot be written into the new one.
 */
#include "store/user_base_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "records/user_record.h"

std::unique_ptr<FileUserBase> FileUserBase::Open(const std::string& path, std::size_t recordSize, std::string& error,
                                                 SystemCalls& calls) {
  // The upper bound also keeps kBufferSize - size in ReadAside from wrapping below zero.
  if (recordSize < kMinimumRecordSize || recordSize > kBufferSize) {
    error = "record size " + std::to_string(recordSize) + " is not from " + std::to_string(kMinimumRecordSize) +
            " to " + std::to_string(kBufferSize) + " bytes";
    return nullptr;
  }
  std::unique_ptr<BaseFile> file = BaseFile::Open(path, recordSize, error, calls);
  if (!file) return nullptr;
  return std::unique_ptr<FileUserBase>(new FileUserBase(std::move(file)));
}

// Members are built in the order the class declares them, not the order listed here: file_ has to
// come before those that take its calls, its record size or a reference to it.
FileUserBase::FileUserBase(std::unique_ptr<BaseFile> file)
    : file_(std::move(file)),
      turnstile_(file_->calls()),
      locks_(*file_, turnstile_),
      journal_(*file_, locks_, *this),
      writer_(*file_, locks_, journal_, turnstile_),
      undoer_(*this, *file_, journal_, writer_),
      asRead_(file_->recordSize()) {}

std::int32_t FileUserBase::Count() {
  WriteRefusal problem;
  FollowPath(problem);
  return file_->Count();
}

bool FileUserBase::FollowPath(WriteRefusal& problem) {
  bool replaced = false;
  if (!file_->FollowPath(problem, replaced)) return false;
  // The record in the editor's buffer came from the old file: the new one
  // may hold anything in its place.
  if (replaced && lastRead_ >= 0) readFromReplaced_ = true;
  return true;
}

bool FileUserBase::Read(std::int32_t index, std::uint8_t* buffer) {
  // Cleared first, so that after a failed read Write is refused as notRead instead of saving over
  // the record read before.
  lastRead_ = -1;
  if (!ReadAside(index, buffer)) return false;
  std::memcpy(asRead_.data(), buffer, file_->recordSize());
  lastRead_ = index;
  readFromReplaced_ = false;
  return true;
}

bool FileUserBase::ReadAside(std::int32_t index, std::uint8_t* buffer) {
  WriteRefusal problem;
  if (!FollowPath(problem)) return false;
  if (index < 0 || index >= file_->Count()) return false;
  if (!locks_.LockBoth(index, false, problem)) return false;
  const std::size_t size = file_->recordSize();
  const bool read = file_->ReadRange(buffer, size, file_->RecordOffset(index));
  locks_.UnlockBoth(index);
  if (!read) return false;
  std::memset(buffer + size, 0, kBufferSize - size);
  return true;
}

bool FileUserBase::Write(const std::uint8_t* buffer) {
  problem_ = {};
  if (lastRead_ < 0) {
    problem_ = WriteRefusal::Of(WriteRefusal::Kind::notRead);
    return false;
  }
  if (!FollowPath(problem_)) return false;
  if (readFromReplaced_) {
    problem_ = WriteRefusal::Of(WriteRefusal::Kind::replaced);
    return false;
  }
  const std::size_t size = file_->recordSize();
  QueuedWrite write;
  write.index = lastRead_;
  write.base = asRead_;
  write.mine.assign(buffer, buffer + size);
  // A write on its own is a batch of its own.
  const bool ownBatch = !writer_.inBatch();
  if (ownBatch) writer_.BeginBatch();
  writer_.Write(std::span<QueuedWrite>(&write, 1));
  if (ownBatch) writer_.EndBatch();
  problem_ = write.problem;
  if (!write.entryId.empty()) lastEntryId_ = write.entryId;
  // asRead_ takes the caller's buffer, not write.result: a value merged in from another program is
  // not in the buffer, and with it in asRead_ the next Write would take the buffer's older value
  // for a change and put it back.
  if (write.stored) {
    // Later changes in the buffer are the editor's changes from here on.
    std::memcpy(asRead_.data(), buffer, size);
  } else if (problem_.kind == WriteRefusal::Kind::replaced) {
    // Replaced while the locks were taken: the next read reads the new file.
    WriteRefusal ignored;
    // With lastRead_ still set, following the path marks the record as read from a replaced file,
    // so Write stays refused until a new Read; problem_ keeps the first reason.
    FollowPath(ignored);
  }
  return write.stored;
}

std::int32_t FileUserBase::ReadRun(std::int32_t first, std::int32_t maxRecords, std::uint8_t* buffer,
                                   std::size_t size, std::size_t& recordSize) {
  recordSize = file_->recordSize();
  if (first < 0 || size < recordSize) return -1;
  const std::int32_t count = Count();
  if (first >= count || maxRecords <= 0) return 0;
  const auto fit = static_cast<std::int64_t>(size / recordSize);
  // The smallest of three limits: with maxRecords 100, a buffer of 5324 bytes, records of 1331 and
  // 2 records left from first, it is min(100, 4, 2) = 2.
  const std::int64_t records = std::min({static_cast<std::int64_t>(maxRecords), fit,
                                         static_cast<std::int64_t>(count) - first});
  const std::size_t wanted = static_cast<std::size_t>(records) * recordSize;
  // Fewer where the file has shrunk since it was counted.
  const ssize_t done = ReadUpTo(file_->calls(), file_->fd(), buffer, wanted, file_->RecordOffset(first));
  if (done < 0) return -1;
  // A record cut short at the end is not counted: 2000 bytes of 1331-byte records give 1.
  return static_cast<std::int32_t>(static_cast<std::size_t>(done) / recordSize);
}

std::vector<std::string> FileUserBase::AttachJournal(const std::string& journalPath, std::string source, int node,
                                                     bool settle, SystemCalls& calls) {
  // Placed before the journal is attached, since a turnstile without a place has no descriptor and
  // cannot show that this process waits for a lock.
  turnstile_.Place(journalPath, calls, file_->owner());
  return journal_.Attach(journalPath, std::move(source), node, settle, calls);
}

UndoOutcome FileUserBase::UndoEntry(const std::string& id) {
  UndoOutcome outcome = undoer_.UndoEntry(id);
  // An empty id from the undoer leaves lastEntryId_ at the entry of the write before.
  if (!undoer_.lastEntryId().empty()) lastEntryId_ = undoer_.lastEntryId();
  return outcome;
}

BatchUndoOutcome FileUserBase::UndoBatch(const std::string& batch) {
  BatchUndoOutcome outcome = undoer_.UndoBatch(batch);
  if (!undoer_.lastEntryId().empty()) lastEntryId_ = undoer_.lastEntryId();
  return outcome;
}
