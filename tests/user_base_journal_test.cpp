// The user base with its journal: every write that stores a change is
// journalled before the record is written and marked after; a write the
// journal cannot take is refused; and a start after a crash settles each
// entry left without an outcome from the record's bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>

#include "host/refusal_line.h"
#include "journal/journal_lines.h"
#include "journal_support.h"
#include "user_base_support.h"

namespace {

// Record 2 of a base of three, opened with the journal in its directory.
struct JournalledBase {
  explicit JournalledBase(SystemCalls& ops = SystemCalls::Posix(), SystemCalls& journalOps = SystemCalls::Posix())
      : file({SampleRecord(0), SampleRecord(1), SampleRecord(2)}),
        journalPath(file.dir.path() + Journal::kFileName),
        users(file.Open(ops)) {
    lines = users->AttachJournal(journalPath, "screen", 5, true, journalOps);
  }
  JournalContents Contents() const { return OpenJournal()->Read(); }
  std::unique_ptr<Journal> OpenJournal() const {
    std::string error;
    auto journal = Journal::Open(journalPath, error);
    if (!journal) throw std::runtime_error(error);
    return journal;
  }
  // Reads record 2, changes its city and password, and saves it.
  bool Save(UserRecord& buffer) {
    if (!users->Read(1, buffer.Bytes())) return false;
    SetText(buffer.city, "Gnesta");
    SetText(buffer.password, "hunter2");
    return users->Write(buffer.Bytes());
  }

  // The order of these members matters: journalPath and users are both initialised from file, and
  // on destruction the user base is closed before the temporary directory goes.
  UserBaseFile file;
  std::string journalPath;
  std::unique_ptr<FileUserBase> users;
  std::vector<std::string> lines;
};

}  // namespace

TEST(UserBaseJournal, ASaveIsJournalledWithItsFieldsImagesAndSpan) {
  JournalledBase base;
  EXPECT_TRUE(base.lines.empty());
  const std::vector<std::uint8_t> before = base.file.Record(1);
  UserRecord buffer{};
  ASSERT_TRUE(base.Save(buffer));
  const std::vector<std::uint8_t> after = base.file.Record(1);

  const JournalContents contents = base.Contents();
  EXPECT_TRUE(contents.problems.empty());
  ASSERT_EQ(contents.entries.size(), 1u);
  const JournalEntry& entry = contents.entries[0];
  EXPECT_EQ(entry.id, base.users->lastEntryId());
  EXPECT_EQ(entry.source, "screen");
  EXPECT_EQ(entry.node, 5);
  EXPECT_EQ(entry.record, 2);
  EXPECT_EQ(entry.users, JournalBaseName(RealPath(base.file.path)));
  EXPECT_EQ(entry.outcome, JournalOutcome::finished);
  EXPECT_TRUE(IsEntryId(entry.batch)) << entry.batch;
  EXPECT_TRUE(entry.before.empty() && entry.after.empty()) << "no whole images";
  ASSERT_EQ(entry.changes.size(), 2u);
  EXPECT_EQ(entry.changes[0].field, "password");
  EXPECT_TRUE(entry.changes[0].secret);
  EXPECT_EQ(entry.changes[1].field, "city");
  EXPECT_EQ(entry.changes[1].before, "Uppsala");
  EXPECT_EQ(entry.changes[1].after, "Gnesta");
  // The span runs from the first changed field to the last, each whole:
  // the password to the city.
  EXPECT_EQ(entry.spanOffset, offsetof(UserRecord, password));
  EXPECT_EQ(entry.spanOffset + entry.spanLength, offsetof(UserRecord, city) + sizeof(UserRecord::city));
  const auto from = before.begin() + static_cast<long>(entry.spanOffset);
  const auto to = from + static_cast<long>(entry.spanLength);
  EXPECT_EQ(entry.spanBefore, std::vector<std::uint8_t>(from, to));
  EXPECT_EQ(entry.spanAfter, std::vector<std::uint8_t>(after.begin() + (from - before.begin()),
                                                        after.begin() + (to - before.begin())));
  EXPECT_EQ(entry.checkBefore, RecordCheck(before.data(), before.size()));
  EXPECT_EQ(entry.checkAfter, RecordCheck(after.data(), after.size()));
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i < entry.spanOffset || i >= entry.spanOffset + entry.spanLength) {
      ASSERT_EQ(before[i], after[i]) << i;
    }
  }
  EXPECT_EQ(FileText(base.journalPath).find("hunter2"), std::string::npos)
      << "the new password is in the image, never as a field value";

  // A save that changes nothing is not journalled.
  ASSERT_TRUE(base.users->Write(buffer.Bytes()));
  EXPECT_EQ(base.Contents().entries.size(), 1u);
}

TEST(UserBaseJournal, AFailedWriteIsMarkedFailed) {
  const FileOp failing[] = {FileOp::pwrite, FileOp::fdatasync};
  for (const FileOp op : failing) {
    SCOPED_TRACE(op == FileOp::pwrite ? "write" : "flush");
    FaultCalls ops;
    JournalledBase base(ops);
    const std::vector<std::uint8_t> before = base.file.Bytes();
    bool failedOnce = false;
    ops.decide = [&](FileOp call, off_t) {
      if (call != op || failedOnce) return Fault::none;
      failedOnce = true;
      return Fault::eio;
    };
    UserRecord buffer{};
    EXPECT_FALSE(base.Save(buffer));
    EXPECT_EQ(base.file.Bytes(), before);
    const JournalContents contents = base.Contents();
    ASSERT_EQ(contents.entries.size(), 1u);
    EXPECT_EQ(contents.entries[0].outcome, JournalOutcome::failed);

    // The same save again goes through, as an entry of its own.
    ASSERT_TRUE(base.users->Write(buffer.Bytes()));
    const JournalContents again = base.Contents();
    ASSERT_EQ(again.entries.size(), 2u);
    EXPECT_EQ(again.entries[1].outcome, JournalOutcome::finished);
    EXPECT_NE(again.entries[1].id, again.entries[0].id);
  }
}

TEST(UserBaseJournal, NoRecordIsWrittenWithoutItsEntry) {
  {
    SCOPED_TRACE("a journal that cannot be opened");
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    ASSERT_EQ(::mkdir((file.dir.path() + Journal::kFileName).c_str(), 0700), 0);
    auto users = file.Open();
    const std::vector<std::string> lines =
        users->AttachJournal(file.dir.path() + Journal::kFileName, "set", 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("changes cannot be saved"), std::string::npos) << lines[0];
    const std::vector<std::uint8_t> before = file.Bytes();
    UserRecord buffer{};
    ASSERT_TRUE(users->Read(0, buffer.Bytes()));
    SetText(buffer.city, "Gnesta");
    EXPECT_FALSE(users->Write(buffer.Bytes()));
    EXPECT_EQ(RefusalLine(users->LastProblem()), "Journal: tarvik.journal is not a regular file; nothing was written");
    EXPECT_EQ(file.Bytes(), before);
  }
  {
    SCOPED_TRACE("a missing journal, made by the first write that needs it");
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    for (const std::string& dir : {file.dir.path() + "gone/", file.dir.path()}) {
      auto users = file.Open();
      const std::string journalPath = dir + Journal::kFileName;
      EXPECT_TRUE(users->AttachJournal(journalPath, "set", 1).empty());
      EXPECT_FALSE(FileExists(journalPath)) << "a start that saves nothing leaves no journal";
      UserRecord buffer{};
      ASSERT_TRUE(users->Read(0, buffer.Bytes()));
      const std::vector<std::uint8_t> before = file.Bytes();
      SetText(buffer.city, "Gnesta");
      const bool canOpen = dir == file.dir.path();
      EXPECT_EQ(users->Write(buffer.Bytes()), canOpen);
      EXPECT_EQ(FileExists(journalPath), canOpen);
      if (!canOpen) {
        EXPECT_EQ(RefusalLine(users->LastProblem()), "Journal: tarvik.journal's directory cannot be read; nothing was written");
        EXPECT_EQ(file.Bytes(), before);
      }
    }
  }
  using Fail = JournalFailure;
  for (const Fail fail : {Fail::write, Fail::shortWrite, Fail::fdatasync, Fail::lock}) {
    SCOPED_TRACE(static_cast<int>(fail));
    FaultCalls journalOps;
    JournalledBase base(SystemCalls::Posix(), journalOps);
    const std::vector<std::uint8_t> before = base.file.Bytes();
    FailJournalCalls(journalOps, fail);
    UserRecord buffer{};
    EXPECT_FALSE(base.Save(buffer));
    EXPECT_EQ(base.file.Bytes(), before);
    const std::string problem = RefusalLine(base.users->LastProblem());
    EXPECT_EQ(problem.rfind("Journal: ", 0), 0u) << problem;
    EXPECT_LE(problem.size(), 79u) << "one line under the error line";
    FailJournalCalls(journalOps, Fail::none);
    EXPECT_TRUE(base.users->Write(buffer.Bytes())) << "the buffer keeps the changes for another try";
  }
}

TEST(UserBaseJournal, AStartSettlesWhatACrashLeftUnfinished) {
  enum class State { after, before, cut, foreign, outsideChanged, forgedChanges, imagesDifferOutside };
  struct Case {
    const char* what;
    State state;
    bool toLastByte;  // the span runs to the record's last byte
    JournalOutcome outcome;
    const char* line;  // the one line said, or nullptr for none
  };
  // The lines name the entry as ID.
  const Case cases[] = {
      {"the write was whole", State::after, false, JournalOutcome::finished, nullptr},
      {"the write never began", State::before, false, JournalOutcome::notWritten, nullptr},
      {"the write was cut at a page", State::cut, false, JournalOutcome::completed,
       "record 2 was cut by a crash while being written; completed from journal entry ID"},
      {"a cut write that reaches the record's last byte", State::cut, true, JournalOutcome::completed,
       "record 2 was cut by a crash while being written; completed from journal entry ID"},
      {"another program wrote since", State::foreign, false, JournalOutcome::leftAlone,
       "record 2 was changed by another program after a write a crash may have cut; left as it is (journal "
       "entry ID)"},
      {"another program wrote outside the span since", State::outsideChanged, false, JournalOutcome::leftAlone,
       "journal entry ID (record 2) does not hold the record's bytes outside its span; it was not applied and the "
       "record is left as it is"},
      {"an entry whose changes do not match its images", State::forgedChanges, false, JournalOutcome::leftAlone,
       "journal entry ID (record 2) does not agree with its list of changes; it was not applied and the record is "
       "left as it is"},
      {"an entry whose images differ outside its span", State::imagesDifferOutside, false, JournalOutcome::leftAlone,
       "journal entry ID (record 2) changes bytes outside its span; it was not applied and the record is left as "
       "it is"},
  };
  // In this version's form, and in that of the first version (both whole
  // images, the values as text), which can also say what this one cannot.
  for (const bool firstForm : {false, true})
  for (const Case& c : cases) {
    if (!firstForm && (c.state == State::forgedChanges || c.state == State::imagesDifferOutside)) continue;
    SCOPED_TRACE(std::string(c.what) + (firstForm ? ", the first form" : ""));
    UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
    const std::string journalPath = file.dir.path() + Journal::kFileName;
    // What a save of record 2 was about to write: a new city and a new
    // credit, many bytes apart (and the record's last byte, if asked).
    UserRecord changed = SampleRecord(1);
    SetText(changed.city, "Gnesta");
    changed.netmailCredit.Set(0xA5A5A5A5);
    std::vector<std::uint8_t> after = file.Expected(changed);
    const std::size_t spanOffset = offsetof(UserRecord, city);
    std::size_t spanLength = offsetof(UserRecord, netmailCredit) + 4 - spanOffset;
    if (c.toLastByte) {
      after[kUserRecordSize - 1] ^= 0x5A;
      spanLength = kUserRecordSize - spanOffset;
    }
    JournalEntry entry = EntryOfRecord(file, 2, after, spanOffset, spanLength, "import");
    if (c.state == State::forgedChanges) entry.changes[0].after = "Tampere";
    if (c.state == State::imagesDifferOutside) entry.after[0] ^= 1;
    // A second unsettled entry, of record 3, after it: one start settles
    // every entry it finds.
    JournalEntry third;
    third.source = "import";
    third.users = entry.users;
    third.record = 3;
    third.before = file.Record(2);
    third.after = third.before;
    third.after[offsetof(UserRecord, level)] ^= 1;
    third.spanOffset = offsetof(UserRecord, level);
    third.spanLength = sizeof(UserRecord::level);
    third.changes = JournalChanges(third.before.data(), third.after.data());
    const std::uint8_t thirdLevel = third.after[offsetof(UserRecord, level)];
    JournalEntry other = entry;  // of another user base, with the same record
    std::string error;
    if (firstForm) {
      AppendOldForm(journalPath, entry, RealPath(file.path));
      AppendOldForm(journalPath, other, "/elsewhere/users.bin");
      AppendOldForm(journalPath, third, RealPath(file.path));
    } else {
      auto journal = Journal::Open(journalPath, error);
      JournalEntry small = SmallForm(entry);
      ASSERT_TRUE(journal && journal->Append(small, error)) << error;
      entry.id = small.id;
      other = SmallForm(other);
      other.users = JournalBaseName("/elsewhere/users.bin");
      ASSERT_TRUE(journal->Append(other, error));
      third = SmallForm(third);
      ASSERT_TRUE(journal->Append(third, error));
    }

    // The record as the crash left it.
    std::vector<std::uint8_t> bytes = file.Bytes();
    std::uint8_t* record = bytes.data() + kUserRecordSize;
    const std::size_t spanEnd = entry.spanOffset + entry.spanLength;
    for (std::size_t i = entry.spanOffset; i < spanEnd; ++i) {
      if (c.state == State::after || (c.state == State::cut && i < entry.spanOffset + 3)) record[i] = entry.after[i];
    }
    if (c.state == State::foreign) SetText(reinterpret_cast<UserRecord*>(record)->city, "Enk\x94ping");
    if (c.state == State::outsideChanged) record[0] ^= 0xEE;
    bytes[2 * kUserRecordSize + offsetof(UserRecord, level)] = thirdLevel;
    WriteFileBytes(file.path, bytes);

    auto users = file.Open();
    const std::vector<std::string> lines = users->AttachJournal(journalPath, "screen", 1);
    std::vector<std::uint8_t> expected = bytes;
    if (c.state == State::cut) {
      std::copy(entry.after.begin() + static_cast<long>(entry.spanOffset), entry.after.begin() + static_cast<long>(spanEnd),
                expected.begin() + static_cast<long>(kUserRecordSize + entry.spanOffset));
    }
    EXPECT_EQ(file.Bytes(), expected);
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << lines[0];
    } else {
      ASSERT_EQ(lines.size(), 1u);
      std::string line = c.line;
      line.replace(line.find("ID"), 2, entry.id);
      EXPECT_EQ(lines[0], line);
    }
    auto journal = Journal::Open(journalPath, error);
    const JournalContents contents = journal->Read();
    ASSERT_EQ(contents.entries.size(), 3u);
    EXPECT_EQ(contents.entries[0].outcome, c.outcome);
    EXPECT_EQ(contents.entries[1].outcome, JournalOutcome::none) << "another base's entry waits for its base";
    EXPECT_EQ(contents.entries[2].outcome, JournalOutcome::finished) << "the second entry is settled too";

    // Settled once: the next start finds nothing to do.
    EXPECT_TRUE(file.Open()->AttachJournal(journalPath, "screen", 1).empty());
    EXPECT_EQ(file.Bytes(), expected);
  }
}

TEST(UserBaseJournal, AnEntryCutWhileAppendedIsSettledOnceAndThenQuiet) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  std::vector<std::uint8_t> after = file.Record(0);
  after[10] ^= 0xFF;
  JournalEntry entry = EntryOfRecord(file, 1, after, 10, 1, "set");
  std::string error;
  {
    auto journal = Journal::Open(journalPath, error);
    ASSERT_TRUE(journal && journal->Append(entry, error)) << error;
  }
  // The crash cut the entry's line before its newline: the record was
  // never written, since its write waits for the whole entry.
  std::string text = FileText(journalPath);
  text.resize(text.size() - 20);
  WriteFileBytes(journalPath, std::vector<std::uint8_t>(text.begin(), text.end()));
  const std::vector<std::uint8_t> bytes = file.Bytes();

  const std::vector<std::string> lines = file.Open()->AttachJournal(journalPath, "screen", 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ends in a cut line"), std::string::npos) << lines[0];
  EXPECT_EQ(file.Bytes(), bytes);
  const std::string marked = FileText(journalPath);
  EXPECT_NE(marked.find(R"({"outcome":"not written","entry":")" + entry.id + "\""), std::string::npos) << marked;

  // Settled: later starts say nothing of it, and nor does a read of the
  // whole journal.
  const std::vector<std::string> again = file.Open()->AttachJournal(journalPath, "screen", 1);
  EXPECT_TRUE(again.empty()) << again[0];
  EXPECT_EQ(file.Bytes(), bytes);
  auto journal = Journal::Open(journalPath, error);
  ASSERT_TRUE(journal) << error;
  const JournalContents contents = journal->Read();
  EXPECT_TRUE(contents.entries.empty());
  EXPECT_TRUE(contents.problems.empty()) << contents.problems[0];
}

namespace {

// A write of record index's level, from the record as read.
FileUserBase::QueuedWrite LevelWrite(std::int32_t index, const std::vector<std::uint8_t>& read, std::uint16_t level) {
  FileUserBase::QueuedWrite write;
  write.index = index;
  write.base = read;
  UserRecord changed{};
  std::memcpy(changed.Bytes(), read.data(), read.size());
  changed.level.Set(level);
  write.mine.assign(changed.Bytes(), changed.Bytes() + read.size());
  return write;
}

// The last outcome of each entry of the journal at path, by id.
std::map<std::string, JournalOutcome> Outcomes(const std::string& path) {
  std::map<std::string, JournalOutcome> outcomes;
  for (const JournalEntry& entry : ReadJournalFile(path).entries) outcomes[entry.id] = entry.outcome;
  return outcomes;
}

}  // namespace

// A group the journal refuses with a short write (a full disk) leaves some
// of its entries in it, their records unwritten: they are marked not
// written with the next line the journal takes.
TEST(UserBaseJournal, ARefusedGroupsEntriesAreMarkedNotWrittenWithTheNextLine) {
  FaultCalls journalOps;
  JournalledBase base(SystemCalls::Posix(), journalOps);
  const std::vector<std::uint8_t> before = base.file.Bytes();
  // Half of three entries' bytes: the first whole, the second cut.
  FailJournalCalls(journalOps, JournalFailure::shortWrite);
  base.users->BeginBatch();
  std::vector<FileUserBase::QueuedWrite> group = {LevelWrite(1, base.file.Record(1), 300),
                                                  LevelWrite(0, base.file.Record(0), 301),
                                                  LevelWrite(2, base.file.Record(2), 302)};
  base.users->WriteGroup(group);
  for (const FileUserBase::QueuedWrite& write : group) {
    EXPECT_FALSE(write.stored);
    EXPECT_EQ(RefusalLine(write.problem), "Journal: No space left on device; nothing was written, try again");
  }
  EXPECT_EQ(base.file.Bytes(), before);
  const JournalContents refused = ReadJournalFile(base.journalPath);
  ASSERT_EQ(refused.entries.size(), 1u) << "the first entry whole, the second cut";
  EXPECT_EQ(refused.entries[0].record, 2);
  EXPECT_EQ(refused.entries[0].outcome, JournalOutcome::none);
  const std::string first = refused.entries[0].id;
  const std::string text = FileText(base.journalPath);
  const std::size_t secondAt = text.find('\n') + 1;
  std::string second;
  bool isOutcome = false;
  std::string word;
  ASSERT_TRUE(PeekLine(text.substr(secondAt), second, isOutcome, word)) << text.substr(secondAt);
  EXPECT_EQ(base.users->journal()->owed(), 2u);

  // Room again: the next group's append tells them first.
  FailJournalCalls(journalOps, JournalFailure::none);
  std::vector<FileUserBase::QueuedWrite> next = {LevelWrite(2, base.file.Record(2), 303)};
  base.users->WriteGroup(next);
  ASSERT_TRUE(next[0].stored) << RefusalLine(next[0].problem);
  EXPECT_EQ(base.users->journal()->owed(), 0u);
  const JournalContents told = ReadJournalFile(base.journalPath);
  EXPECT_TRUE(told.problems.empty()) << "a cut entry with its outcome after it is no news: " << told.problems[0];
  ASSERT_EQ(told.entries.size(), 2u);
  EXPECT_EQ(told.entries[0].outcome, JournalOutcome::notWritten);
  EXPECT_EQ(told.entries[1].outcome, JournalOutcome::finished);
  const std::string after = FileText(base.journalPath);
  EXPECT_NE(after.find(R"({"outcome":"not written","entry":")" + second + "\""), std::string::npos) << after;
  EXPECT_EQ(after.find(group[2].entryId.empty() ? std::string("\"record\":3,\"changes\":[{\"field\":\"level\",\"before\"")
                                                 : group[2].entryId),
            after.rfind("\"record\":3,\"changes\":[{\"field\":\"level\",\"before\""))
      << "the third entry never reached the journal: only the next group's entry of record 3 is there";
}

// A write of record 2's level (10 to 300) left without its outcome: refused
// by a full disk, or its writer killed before or after the record's write.
// An editor started before it then saves the record with level 266, whose
// bytes are each the entry's before or after byte (0a 01 between 0a 00 and
// 2c 01), so that the record looks like a write the entry's was cut in. The
// next start settles the entry by the later write, and never completes it
// over the editor's save.
TEST(UserBaseJournal, ASettleNeverPutsAnEntryBackOverALaterWriteOfItsRecord) {
  enum class Left { refusedByAFullDisk, killedBeforeTheWrite, killedAfterTheWrite };
  struct Case {
    const char* what;
    Left left;
    JournalOutcome outcome;
  };
  const Case cases[] = {
      {"refused by a full disk", Left::refusedByAFullDisk, JournalOutcome::notWritten},
      {"killed before the record's write", Left::killedBeforeTheWrite, JournalOutcome::notWritten},
      {"killed after the record's write", Left::killedAfterTheWrite, JournalOutcome::finished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserRecord second = SampleRecord(1);
    second.level.Set(10);
    UserBaseFile file({SampleRecord(0), second, SampleRecord(2)});
    const std::string journalPath = file.dir.path() + Journal::kFileName;
    auto editor = file.Open();
    EXPECT_TRUE(editor->AttachJournal(journalPath, "screen", 2).empty());
    UserRecord buffer{};
    std::string id;
    if (c.left == Left::refusedByAFullDisk) {
      FaultCalls journalOps;
      auto importer = file.Open();
      importer->AttachJournal(journalPath, "import", 1, true, journalOps);
      importer->BeginBatch();
      // Half of three entries' bytes, the first whole; then the disk stays
      // full, so that not even the importer's last try at the outcomes owed
      // goes in.
      std::vector<FileUserBase::QueuedWrite> group = {LevelWrite(1, file.Record(1), 300),
                                                      LevelWrite(0, file.Record(0), 301),
                                                      LevelWrite(2, file.Record(2), 302)};
      FailJournalCalls(journalOps, JournalFailure::shortWrite);
      importer->WriteGroup(group);
      ASSERT_FALSE(group[0].stored);
      FailJournalCalls(journalOps, JournalFailure::write);
      importer.reset();
      const JournalContents contents = ReadJournalFile(journalPath);
      ASSERT_EQ(contents.entries.size(), 1u);
      id = contents.entries[0].id;
    } else {
      // The entry as a writer appends it, made durable before the record's
      // write, and the record as the kill left it.
      UserRecord changed = second;
      changed.level.Set(300);
      JournalEntry entry =
          EntryOfRecord(file, 2, file.Expected(changed), offsetof(UserRecord, level), sizeof(UserRecord::level), "import");
      struct stat st {};
      ASSERT_EQ(::stat(file.path.c_str(), &st), 0);
      entry.file = FileIdentity(st.st_dev, st.st_ino);
      entry = SmallForm(entry);
      std::string error;
      ASSERT_TRUE(Journal::Open(journalPath, error)->Append(entry, error)) << error;
      id = entry.id;
      if (c.left == Left::killedAfterTheWrite) {
        WriteFileBytes(file.path, UserBaseBytes({SampleRecord(0), changed, SampleRecord(2)}));
      }
    }
    ASSERT_TRUE(editor->Read(1, buffer.Bytes()));
    buffer.level.Set(266);
    ASSERT_TRUE(editor->Write(buffer.Bytes())) << RefusalLine(editor->LastProblem());
    const std::vector<std::uint8_t> saved = file.Bytes();
    UserRecord expected = second;
    expected.level.Set(266);
    ASSERT_EQ(file.Record(1), file.Expected(expected));

    const std::vector<std::string> lines = file.Open()->AttachJournal(journalPath, "screen", 1);
    if (c.left == Left::refusedByAFullDisk) {
      // The second entry's line, cut by the full disk and ended by the
      // editor's append, is damaged: said once, and marked.
      EXPECT_EQ(lines, std::vector<std::string>{"journal " + journalPath + ": line 2 is damaged and was skipped"});
    } else {
      EXPECT_TRUE(lines.empty()) << lines[0];
    }
    EXPECT_EQ(file.Bytes(), saved) << "the editor's save stands";
    const std::map<std::string, JournalOutcome> outcomes = Outcomes(journalPath);
    ASSERT_EQ(outcomes.count(id), 1u);
    EXPECT_EQ(outcomes.at(id), c.outcome);
    EXPECT_EQ(outcomes.at(editor->lastEntryId()), JournalOutcome::finished);
    EXPECT_TRUE(file.Open()->AttachJournal(journalPath, "screen", 1).empty()) << "settled once";
  }
}
