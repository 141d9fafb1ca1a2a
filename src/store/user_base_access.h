// How the commands reach the user base: the options that name it, reading
// it (record_reader.h) and writing it (record_writer.h) through the same
// locked, re-reading, merging write the editor saves with, and what a
// command does at its start with the writes a crash may have cut.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/system_calls.h"
#include "records/user_record.h"
#include "store/record_reader.h"
#include "store/record_writer.h"
#include "store/user_base_file.h"

// The options every command takes, as the editor takes them.
struct BaseOptions {
  std::string users;
  long recordSize = static_cast<long>(kUserRecordSize);
  std::string systemDir;  // empty: the user base's directory
  long node = 1;
};

// The change journal in the base's system directory (the base's own
// directory when none is given).
std::string JournalPathOf(const BaseOptions& options);
// Whether the base has a journal yet (a file of any kind at its path).
bool JournalPresent(const BaseOptions& options, SystemCalls& calls = SystemCalls::Posix());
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
// The user base as the journal names it: JournalBaseName of its path made
// absolute, links resolved.
std::string BaseJournalName(const std::string& users);

// The one place a command opens the user base for writing; source names the
// command that writes ("set", "import", "undo"), for the journal that every
// write goes into first. Without a journal nothing can be written: nullptr
// with error set.
std::unique_ptr<RecordWriter> OpenForWriting(const BaseOptions& options, std::string_view source, std::string& error,
                                             SystemCalls& calls = SystemCalls::Posix());
// The user base itself, opened for writing as above.
std::unique_ptr<FileUserBase> OpenBaseForWriting(const BaseOptions& options, std::string_view source,
                                                 std::string& error, SystemCalls& calls = SystemCalls::Posix());
