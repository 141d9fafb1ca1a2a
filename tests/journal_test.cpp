// The change journal as a file: what an append stores and a read gives
// back, a journal cut by a crash, failed appends, appends from two
// processes at once, and how a record's bytes are judged against an
// unsettled entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <regex>
#include <set>

#include "journal/journal_lines.h"
#include "journal_support.h"
#include "records/field_codec.h"
#include "records/record_fields.h"

namespace {

// An entry of a record of fill bytes in the form of the version before
// (both whole images; SmallForm(MakeOldEntry(...)) is this version's): a
// new password, and a city with a quote and a backslash in it made Umeå,
// the span from the first to the last byte of the two.
JournalEntry MakeOldEntry(std::int32_t record, std::uint8_t fill) {
  JournalEntry entry;
  entry.node = 7;
  entry.source = "set";
  entry.users = JournalBaseName("/here/users.bin");
  entry.record = record;
  entry.before.assign(kUserRecordSize, fill);
  entry.after = entry.before;
  const RecordField& password = *FindRecordField("password");
  const RecordField& city = *FindRecordField("city");
  std::string why;
  EXPECT_TRUE(SetFieldFromText(city, "Kl\xc3\xa4rb\"y\\", entry.before.data(), why)) << why;
  EXPECT_TRUE(SetFieldFromText(city, "Ume\xc3\xa5", entry.after.data(), why)) << why;
  EXPECT_TRUE(SetFieldFromText(password, "SECRET", entry.after.data(), why)) << why;
  entry.spanOffset = password.offset;
  entry.spanLength = city.offset + city.size - password.offset;
  entry.changes = JournalChanges(entry.before.data(), entry.after.data());
  return entry;
}

JournalEntry MakeEntry(std::int32_t record, std::uint8_t fill) { return SmallForm(MakeOldEntry(record, fill)); }

std::unique_ptr<Journal> OpenJournal(const std::string& path, SystemCalls& ops = SystemCalls::Posix()) {
  std::string error;
  auto journal = Journal::Open(path, error, ops);
  if (!journal) throw std::runtime_error(error);
  return journal;
}

// The line of entry once appended to a new journal at path (its id and
// time set by the append).
std::string AppendedLine(const std::string& path, JournalEntry& entry) {
  std::string error;
  EXPECT_TRUE(OpenJournal(path)->Append(entry, error)) << error;
  const std::string whole = FileText(path);
  return whole.substr(0, whole.find('\n'));
}

}  // namespace

TEST(Journal, AppendsEntriesAndOutcomesThatReadBackWhole) {
  TempDir dir;
  const std::string path = dir.path() + Journal::kFileName;
  auto journal = OpenJournal(path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the journal holds whole records";

  JournalEntry first = MakeEntry(3, 0x10);
  first.batch = "00000000000000ba";
  first.users = JournalBaseName("/bbs/data/users.bin");
  first.file = "fe00:a7618f";
  first.undoes = "0123456789abcdef";
  std::string error;
  ASSERT_TRUE(journal->Append(first, error)) << error;
  ASSERT_TRUE(journal->Mark(first.id, JournalOutcome::finished, error)) << error;
  EXPECT_TRUE(std::regex_match(first.id, std::regex("[0-9a-f]{16}")));
  EXPECT_TRUE(std::regex_match(first.time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << first.time;
  // The line whole: the base by its name, the fields by theirs, the span's
  // bytes; no value of a field as text, the password's least of all.
  const std::string text = FileText(path);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "{\"entry\":\"" + first.id + "\",\"batch\":\"00000000000000ba\",\"time\":\"" + first.time +
                "\",\"node\":7,\"source\":\"set\",\"base\":\"" + first.users +
                "\",\"file\":\"fe00:a7618f\",\"record\":3,\"changes\":[\"password\",\"city\"],\"span\":[76,\"" +
                Base64Of(first.spanBefore) + "\",\"" + Base64Of(first.spanAfter) +
                "\"],\"undoes\":\"0123456789abcdef\",\"checks\":[\"" + HexOf(first.checkBefore) + "\",\"" +
                HexOf(first.checkAfter) + "\"]}");
  EXPECT_TRUE(std::regex_match(text.substr(text.find('\n') + 1),
                               std::regex("\\{\"outcome\":\"finished\",\"entry\":\"" + first.id +
                                          R"(","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\}\n)")))
      << text;
  EXPECT_EQ(JournalBaseName("/bbs/data/users.bin").size(), 16u);
  EXPECT_NE(JournalBaseName("/bbs/data/users.bin"), JournalBaseName("/bbs/data/users.bin2"));
  for (const char* value : {"SECRET", "Ume", "rb"}) EXPECT_EQ(text.find(value), std::string::npos) << value;

  // Entries of the versions before, which named the base by its path and
  // kept the values as text: both whole images, or the span's bytes.
  JournalEntry second = MakeOldEntry(1, 0x80);
  second.source = "undo";
  second.undoes = "0123456789abcdef";
  AppendOldForm(path, second, "/bbs/data/users.bin");
  JournalEntry third = SmallForm(MakeOldEntry(2, 0x40));
  third.batch = "00000000000000bb";
  third.file = "fe00:a7618f";
  AppendOldForm(path, third, "/bbs/data/users.bin");

  // A second opening of the same file reads what was appended.
  const JournalContents contents = OpenJournal(path)->Read();
  EXPECT_TRUE(contents.problems.empty());
  ASSERT_EQ(contents.entries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const JournalEntry& want = i == 0 ? first : i == 1 ? second : third;
    const JournalEntry& got = contents.entries[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.node, 7);
    EXPECT_EQ(got.source, want.source);
    EXPECT_EQ(got.users, JournalBaseName("/bbs/data/users.bin")) << "a path read as the name of its base";
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.record, want.record);
    EXPECT_EQ(got.batch, want.batch);
    EXPECT_EQ(got.before, want.before);
    EXPECT_EQ(got.after, want.after);
    // The span's bytes and the checks, kept or (in form 1) taken from the
    // images.
    const JournalEntry small = want.before.empty() ? want : SmallForm(want);
    EXPECT_EQ(got.spanBefore, small.spanBefore);
    EXPECT_EQ(got.spanAfter, small.spanAfter);
    EXPECT_EQ(got.checkBefore, small.checkBefore);
    EXPECT_EQ(got.checkAfter, small.checkAfter);
    EXPECT_EQ(got.spanOffset, 76u);
    EXPECT_EQ(got.spanLength, 100u);
    EXPECT_EQ(got.undoes, want.undoes);
    // The values, kept as text or read from the span's bytes alike.
    ASSERT_EQ(got.changes.size(), 2u);
    EXPECT_EQ(got.changes[0].field, "password");
    EXPECT_TRUE(got.changes[0].secret);
    EXPECT_EQ(got.changes[0].before + got.changes[0].after, "");
    EXPECT_EQ(got.changes[1].field, "city");
    EXPECT_FALSE(got.changes[1].secret);
    EXPECT_EQ(got.changes[1].before, "Kl\xc3\xa4rb\"y\\");
    EXPECT_EQ(got.changes[1].after, "Ume\xc3\xa5");
  }
  EXPECT_EQ(contents.entries[0].outcome, JournalOutcome::finished);
  EXPECT_EQ(contents.entries[1].outcome, JournalOutcome::none);
  const JournalContents unsettled = journal->ReadUnsettled();
  ASSERT_EQ(unsettled.entries.size(), 2u);
  EXPECT_EQ(unsettled.entries[0].id, second.id);
  EXPECT_EQ(unsettled.entries[0].after, second.after);
  EXPECT_EQ(unsettled.entries[0].spanAfter, SmallForm(second).spanAfter);
  EXPECT_TRUE(journal->SettledSince(first.id, 0, unsettled.generation));
  EXPECT_FALSE(journal->SettledSince(first.id, unsettled.end, unsettled.generation));
}

// An entry of a one-field change at its longest (an undo, from the
// screen, of the last record a base can have, on the highest node, of a
// file whose device and inode take all their digits): at most 512 bytes
// with its newline for a field of up to 36 characters, at most 600 for
// any field.
TEST(Journal, AOneFieldChangesEntryIsSmallWhateverTheField) {
  for (const RecordField& field : RecordFields()) {
    SCOPED_TRACE(field.name);
    JournalEntry entry;
    entry.id = FreshId();
    entry.batch = FreshId();
    entry.time = "2027-01-03T07:26:39Z";
    entry.node = 65535;
    entry.source = "screen";
    entry.users = JournalBaseName("/a/path/of/any/length/users.bin");
    entry.file = "ffffffffffffffff:ffffffffffffffff";
    entry.record = std::numeric_limits<std::int32_t>::max();
    entry.changes.push_back({std::string(field.name), "", ""});
    entry.spanOffset = field.offset;
    entry.spanLength = field.size;
    entry.spanBefore.assign(field.size, 0xff);
    entry.spanAfter.assign(field.size, 0xfe);
    entry.undoes = FreshId();
    entry.checkBefore = entry.checkAfter = ~std::uint64_t{0};
    const std::size_t bytes = EntryLine(entry).size() + 1;
    EXPECT_LE(bytes, field.size <= 36 ? 512u : 600u);
  }
}

// The one text of an entry's line that is not of an alphabet of its own,
// its source, is escaped as JSON: a backslash, a quote and a control byte
// read back as they were, each line one JSON object.
TEST(Journal, AnEntrysSourceIsEscapedAndReadBackAsItWas) {
  TempDir dir;
  const std::string path = dir.path() + Journal::kFileName;
  auto journal = OpenJournal(path);
  const std::vector<std::string> sources = {"a\\b", "a\"b", "a\x01b\nc", "\\"};
  for (const std::string& source : sources) {
    JournalEntry entry = MakeEntry(1, 0x30);
    entry.source = source;
    std::string error;
    ASSERT_TRUE(journal->Append(entry, error)) << error;
  }
  const std::string text = FileText(path);
  std::size_t lines = 0;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
    EXPECT_TRUE(nlohmann::json::parse(text.substr(at, end - at), nullptr, false).is_object()) << text.substr(at, end - at);
  }
  EXPECT_EQ(lines, sources.size());
  const JournalContents contents = journal->Read();
  ASSERT_EQ(contents.entries.size(), sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(contents.entries[i].source, sources[i]) << i;
}

// The check values of two records made in one pass are each record's own.
TEST(Journal, TwoRecordsCheckedInOnePassHaveEachItsOwnCheck) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                                 kMinimumRecordSize, kUserRecordSize}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> a(size);
    std::vector<std::uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i) {
      a[i] = static_cast<std::uint8_t>(i * 7 + 1);
      b[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    std::uint64_t checkA = 0;
    std::uint64_t checkB = 0;
    RecordChecks(a.data(), b.data(), size, checkA, checkB);
    EXPECT_EQ(checkA, RecordCheck(a.data(), size));
    EXPECT_EQ(checkB, RecordCheck(b.data(), size));
    if (size > 0) {
      EXPECT_NE(checkA, checkB);
    }
  }
}

TEST(Journal, ACutEndIsReadUpToTheLastWholeLineAndReported) {
  TempDir dir;
  const std::string path = dir.path() + Journal::kFileName;
  JournalEntry first = MakeEntry(1, 1);
  JournalEntry second = MakeEntry(2, 2);
  std::string error;
  {
    auto journal = OpenJournal(path);
    ASSERT_TRUE(journal->Append(first, error));
    ASSERT_TRUE(journal->Append(second, error));
    ASSERT_TRUE(journal->Mark(second.id, JournalOutcome::failed, error));
  }
  const std::string whole = FileText(path);
  const std::size_t firstEnd = whole.find('\n') + 1;
  const std::size_t secondEnd = whole.find('\n', firstEnd) + 1;
  struct Case {
    const char* what;
    std::size_t keep;
    std::size_t entries;
    bool damagedLater;  // whether the line, once ended, is named as damaged
  };
  // A line cut before its id is whole told when found cut: it names no
  // entry, and nothing later can settle it.
  const Case cases[] = {
      {"cut after one byte of an entry", firstEnd + 1, 1, false},
      {"cut inside an entry's id", firstEnd + 20, 1, false},
      {"cut inside an entry", firstEnd + 100, 1, true},
      {"cut two bytes before an entry's newline", secondEnd - 2, 1, true},
      {"cut inside an outcome's word", secondEnd + 15, 2, false},
      {"cut two bytes before an outcome's newline", whole.size() - 2, 2, false},  // its word and id stand
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(path, std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(c.keep)));
    auto journal = OpenJournal(path);
    JournalContents contents = journal->Read();
    ASSERT_EQ(contents.entries.size(), c.entries);
    EXPECT_EQ(contents.entries[0].id, first.id);
    if (c.entries == 2) {
      EXPECT_EQ(contents.entries[1].outcome, JournalOutcome::none) << "the cut outcome";
    }
    ASSERT_EQ(contents.problems.size(), 1u);
    EXPECT_NE(contents.problems[0].find("ends in a cut line"), std::string::npos) << contents.problems[0];

    // Appending after a cut line starts a line of its own: the new entry
    // reads back, and the cut line is reported as damaged.
    JournalEntry later = MakeEntry(9, 9);
    ASSERT_TRUE(journal->Append(later, error)) << error;
    contents = journal->Read();
    ASSERT_EQ(contents.entries.size(), c.entries + 1);
    EXPECT_EQ(contents.entries.back().id, later.id);
    if (c.damagedLater) {
      ASSERT_EQ(contents.problems.size(), 1u);
      EXPECT_EQ(contents.problems[0], "journal " + path + ": line " + std::to_string(c.entries + 1) +
                                          " is damaged and was skipped");
    } else {
      EXPECT_TRUE(contents.problems.empty()) << contents.problems[0];
    }
  }
}

TEST(Journal, DamagedLinesAreSkippedAndNamed) {
  TempDir dir;
  const std::string path = dir.path() + Journal::kFileName;
  JournalEntry entry = MakeEntry(1, 1);
  std::string error;
  ASSERT_TRUE(OpenJournal(path)->Append(entry, error));
  std::string text = FileText(path);
  text += "not json at all\n";
  text += R"({"entry":"x","time":"t"})" "\n";                      // an entry without its fields
  text += R"({"outcome":"finished","entry":"ffffffffffffffff"})" "\n";  // of a damaged entry: skipped
  text += R"({"outcome":"eaten","entry":")" + entry.id + "\"}\n";  // an outcome it does not know
  const std::string first = text.substr(0, text.find('\n') + 1);
  text += first;  // the same id twice
  // A line that names two ids: its start says one, its last key another.
  text += R"({"entry":"eeeeeeeeeeeeeeee","entry":"dddddddddddddddd")" + first.substr(first.find(','));
  WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  const JournalContents contents = OpenJournal(path)->Read();
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].outcome, JournalOutcome::none);
  ASSERT_EQ(contents.problems.size(), 5u);
  const int damaged[] = {2, 3, 5, 6, 7};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NE(contents.problems[i].find("line " + std::to_string(damaged[i]) + " is damaged"), std::string::npos)
        << contents.problems[i];
  }
}

TEST(Journal, AnEntrysNumbersAreWholeAndInRangeOrTheLineIsDamaged) {
  TempDir dir;
  const std::string path = dir.path() + Journal::kFileName;
  JournalEntry entry = MakeEntry(1, 1);
  const std::string line = AppendedLine(path, entry);
  struct Case {
    std::string key;     // the number after it is replaced
    std::string number;  // by this
    bool taken;
  };
  const Case cases[] = {
      {"\"record\":", "2147483647", true},
      {"\"record\":", "2147483648", false},
      {"\"record\":", "4294967297", false},  // no record 1 by wrapping
      {"\"record\":", "-2147483649", false},
      {"\"record\":", "1.0", false},
      {"\"record\":", "1e0", false},
      {"\"node\":", "1099511627777", false},
      {"\"span\":[", "1e38", false},
      {"\"span\":[", "-1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + c.number);
    std::string text = line;
    const std::size_t at = text.find(c.key);
    ASSERT_NE(at, std::string::npos);
    const std::size_t digits = at + c.key.size();
    text.replace(digits, text.find_first_not_of("0123456789", digits) - digits, c.number);
    text += "\n";
    WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    const JournalContents contents = OpenJournal(path)->Read();
    if (c.taken) {
      ASSERT_EQ(contents.entries.size(), 1u);
      EXPECT_EQ(contents.entries[0].record, 2147483647);
      EXPECT_TRUE(contents.problems.empty());
    } else {
      EXPECT_TRUE(contents.entries.empty());
      EXPECT_EQ(contents.problems, std::vector<std::string>{"journal " + path + ": line 1 is damaged and was skipped"});
    }
  }
}

// An entry of this version's form is taken only when its parts agree:
// every field it names a field the span holds whole, once, the span's two
// runs of bytes as long as each other, the base a name and two checks.
TEST(Journal, AnEntryIsTakenOnlyWhenItsNamesAndItsSpanAgree) {
  TempDir dir;
  const std::string path = dir.path() + Journal::kFileName;
  JournalEntry entry = MakeEntry(1, 1);
  const std::string line = AppendedLine(path, entry);
  const std::string before = Base64Of(entry.spanBefore);
  const std::string after = Base64Of(entry.spanAfter);
  struct Case {
    const char* what;
    std::string from;  // replaced in the line
    std::string to;
    bool taken;
  };
  const Case cases[] = {
      {"as written", "", "", true},
      {"its fields named in another order", "[\"password\",\"city\"]", "[\"city\",\"password\"]", true},
      {"a name that is no field", "\"city\"]", "\"town\"]", false},
      {"a field the span does not hold", "\"city\"]", "\"city\",\"comment\"]", false},
      {"a field the span holds but in part", "[76,", "[77,", false},
      {"a field named twice", "\"city\"]", "\"city\",\"city\"]", false},
      {"a change with its values, as the form before kept them", "\"city\"]",
       "{\"field\":\"city\",\"before\":\"a\",\"after\":\"b\"}]", false},
      {"bytes after shorter than before", after, after.substr(0, after.size() - 4), false},
      {"a span of offset and length", "[76,\"" + before + "\",\"" + after + "\"]", "[76,100]", false},
      {"a base named by its path", "\"base\":\"" + entry.users + "\"", "\"base\":\"/here/users.bin\"", false},
      {"one check", "\",\"" + HexOf(entry.checkAfter) + "\"]", "\"]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = line;
    if (!c.from.empty()) {
      const std::size_t at = text.find(c.from);
      ASSERT_NE(at, std::string::npos);
      text.replace(at, c.from.size(), c.to);
    }
    text += "\n";
    WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    const JournalContents contents = OpenJournal(path)->Read();
    EXPECT_EQ(contents.entries.size(), c.taken ? 1u : 0u);
    if (c.taken) {
      ASSERT_EQ(contents.entries.size(), 1u);
      EXPECT_TRUE(contents.problems.empty());
      ASSERT_EQ(contents.entries[0].changes.size(), 2u);
      EXPECT_EQ(contents.entries[0].changes[0].after + contents.entries[0].changes[1].after, "Ume\xc3\xa5");
    } else {
      EXPECT_EQ(contents.problems, std::vector<std::string>{"journal " + path + ": line 1 is damaged and was skipped"});
    }
  }
}

TEST(Journal, OpeningRefusesWhatIsNotAPlainFileAndTightensItsMode) {
  TempDir dir;
  std::string error;
  ASSERT_EQ(::mkdir((dir.path() + "adir").c_str(), 0700), 0);
  EXPECT_EQ(Journal::Open(dir.path() + "adir", error), nullptr);
  EXPECT_NE(error.find("adir"), std::string::npos) << error;
  WriteFileBytes(dir.path() + "target", {});
  ASSERT_EQ(::symlink((dir.path() + "target").c_str(), (dir.path() + "link").c_str()), 0);
  EXPECT_EQ(Journal::Open(dir.path() + "link", error), nullptr) << "a link could send the records elsewhere";
  EXPECT_EQ(Journal::Open(dir.path() + "missing/j", error), nullptr);
  EXPECT_EQ(error, "journal " + dir.path() +
                       "missing/j is in a directory that cannot be looked at (No such file or directory); not used");

  const std::string loose = dir.path() + "loose";
  WriteFileBytes(loose, {});
  ASSERT_EQ(::chmod(loose.c_str(), 0644), 0);
  ASSERT_NE(Journal::Open(loose, error), nullptr) << error;
  struct stat st {};
  ASSERT_EQ(::stat(loose.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Journal, AFailedAppendSaysWhyAndLeavesNoWholeEntry) {
  using Fail = JournalFailure;
  const Fail fails[] = {Fail::write, Fail::shortWrite, Fail::fdatasync, Fail::lock};
  for (const Fail fail : fails) {
    SCOPED_TRACE(static_cast<int>(fail));
    TempDir dir;
    FaultCalls ops;
    auto journal = OpenJournal(dir.path() + Journal::kFileName, ops);
    FailJournalCalls(ops, fail);
    JournalEntry entry = MakeEntry(1, 1);
    std::string error;
    EXPECT_FALSE(journal->Append(entry, error));
    EXPECT_NE(error.find(Journal::kFileName), std::string::npos) << error;
    FailJournalCalls(ops, Fail::none);
    const JournalContents contents = journal->Read();
    // A flush that failed may leave the line in the file; it is never one
    // that a later read takes for a cut one.
    EXPECT_EQ(contents.entries.size(), fail == Fail::fdatasync ? 1u : 0u);
    if (fail == Fail::lock) {
      EXPECT_GE(ops.nowMs, Journal::kLockWaitMs) << "the wait for the lock is bounded";
    }
  }
}

TEST(Journal, TwoProcessesAppendingAtOnceKeepEveryLineWhole) {
  TempDir dir;
  const std::string path = dir.path() + Journal::kFileName;
  constexpr int kPerProcess = 100;
  // The parent has drawn an id already, as a program that forks would have:
  // the children must not go on from the parent's state, each the same way.
  EXPECT_EQ(Journal::FreshEntryId().size(), 16u);
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      // The journal's lock waited for in the kernel instead of pausing
      // between tries, so that two processes take turns without a timed
      // wait.
      FaultCalls ops;
      ops.blockingFlocks = true;
      auto journal = Journal::Open(path, error, ops);
      bool ok = journal != nullptr;
      for (int i = 0; ok && i < kPerProcess; ++i) {
        JournalEntry entry = MakeEntry(i + 1, static_cast<std::uint8_t>(i));
        ok = journal->Append(entry, error) && journal->Mark(entry.id, JournalOutcome::finished, error);
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const JournalContents contents = OpenJournal(path)->Read();
  EXPECT_TRUE(contents.problems.empty());
  ASSERT_EQ(contents.entries.size(), 2u * kPerProcess);
  std::set<std::string> ids;
  for (const JournalEntry& entry : contents.entries) {
    ids.insert(entry.id);
    EXPECT_EQ(entry.outcome, JournalOutcome::finished);
  }
  EXPECT_EQ(ids.size(), 2u * kPerProcess);
}

TEST(Journal, JudgesASpanByItsBeforeAndAfterBytes) {
  const JournalEntry images = MakeOldEntry(1, 0x20);  // the span's first six bytes change, and the city's
  const JournalEntry entry = SmallForm(images);
  const std::size_t first = entry.spanOffset;
  const std::size_t end = first + entry.spanLength;
  std::vector<std::pair<std::size_t, int>> allAfter;  // offset, value (-1: the after byte)
  for (std::size_t at = first; at < end; ++at) allAfter.emplace_back(at, -1);
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, int>> bytes;
    SpanState state;
  };
  const Case cases[] = {
      {"every byte of the after-image", allAfter, SpanState::after},
      {"the before-image", {}, SpanState::before},
      {"after bytes up to a page boundary", {{first, -1}, {first + 1, -1}, {first + 2, -1}}, SpanState::cut},
      {"a byte of neither", {{first, -1}, {first + 9, 0x99}}, SpanState::foreign},
      {"a byte of neither at the span's end", {{end - 1, 0x99}}, SpanState::foreign},
      {"bytes outside the span do not count", {{first - 1, 0x99}, {end, 0x99}}, SpanState::before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> record = images.before;
    for (const auto& [offset, value] : c.bytes) {
      record[offset] = value == -1 ? images.after[offset] : static_cast<std::uint8_t>(value);
    }
    EXPECT_EQ(JudgeSpan(entry, record.data(), record.size()), c.state);
  }
  std::vector<std::uint8_t> shorter(images.after.begin(), images.after.begin() + static_cast<long>(end) - 1);
  EXPECT_EQ(JudgeSpan(entry, shorter.data(), shorter.size()), SpanState::foreign) << "a record the span passes";
  std::vector<std::uint8_t> justFits(images.after.begin(), images.after.begin() + static_cast<long>(end));
  EXPECT_EQ(JudgeSpan(entry, justFits.data(), justFits.size()), SpanState::after) << "a span to the record's end";
}

// A line is read up to the journal's longest, and a longer one, wherever
// it comes, is passed over without being held, told once with its number.
TEST(Journal, ALineLongerThanTheLongestIsPassedOverOnce) {
  TempDir dir;
  const std::string path = dir.path() + Journal::kFileName;
  // An entry line of exactly `bytes` bytes before its newline.
  const auto entryLine = [&](std::size_t bytes) {
    JournalEntry entry = MakeEntry(1, 1);
    TempDir scratch;
    std::string error;
    auto journal = OpenJournal(scratch.path() + "j");
    EXPECT_TRUE(journal->Append(entry, error));
    std::string line = FileText(scratch.path() + "j");
    line.pop_back();
    line.insert(line.size() - 1, bytes - line.size(), ' ');  // blanks before its closing brace
    return line;
  };
  struct Case {
    const char* what;
    std::size_t bytes;
    bool last;  // the journal's last line, without its newline
    std::size_t entries;
    std::string problem;  // "" for none
  };
  const std::size_t longest = Journal::kMaxLineBytes;
  const Case cases[] = {
      {"the longest line", longest, false, 3, ""},
      {"a byte longer", longest + 1, false, 2, "journal " + path + ": line 2 is longer than 1 MiB and was skipped"},
      {"many times longer", 5 * longest, false, 2, "journal " + path + ": line 2 is longer than 1 MiB and was skipped"},
      {"a longer cut last line", longest + 1, true, 2,
       "journal " + path + " ends in a cut line (1048577 bytes), read up to the last whole one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = entryLine(1000);
    const std::string third = entryLine(1000);
    std::string text = first + "\n" + entryLine(c.bytes) + "\n" + third + "\n";
    if (c.last) text = first + "\n" + third + "\n" + entryLine(c.bytes);
    WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    auto journal = OpenJournal(path);
    for (const bool unsettledOnly : {false, true}) {
      const JournalContents contents = unsettledOnly ? journal->ReadUnsettled() : journal->Read();
      EXPECT_EQ(contents.entries.size(), c.entries);
      if (c.problem.empty()) {
        EXPECT_TRUE(contents.problems.empty()) << contents.problems[0];
      } else {
        EXPECT_EQ(contents.problems, std::vector<std::string>{c.problem});
      }
    }
  }
}

// The checkpoint: a start reads the journal from where the entries that may
// lack an outcome begin; one that does not fit this journal counts for
// nothing, and the start reads the whole journal once.
TEST(Journal, AStartReadsFromTheCheckpointThatFitsTheJournal) {
  struct Case {
    const char* what;
    std::function<void(const std::string& journal, const std::string& checkpoint)> spoil;
    bool fits;
    bool cutShort = false;  // the journal ends inside the damaged line (which the next write ends)
    bool ofABaseOwner = false;  // read as for a base of owner kOtherUser
  };
  constexpr uid_t kOtherUser = 12345;
  const auto rewrite = [](const std::string& path, const std::function<void(std::string&)>& change) {
    std::string text = FileText(path);
    change(text);
    WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  };
  // A checkpoint of this journal made by hand: its offset where at is last
  // found, its tail check 0 (what the check of bytes that do not end a line
  // is), its own check right.
  const auto forge = [](const std::string& journal, const std::string& checkpoint, const std::string& at) {
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    char body[160];
    std::snprintf(body, sizeof body, "tarvik-checkpoint 1 %llu %llu %zu 3 %016x",
                  static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                  FileText(journal).rfind(at), 0U);
    const std::string text = body;
    char self[24];
    std::snprintf(self, sizeof self, " %016llx\n",
                  static_cast<unsigned long long>(RecordCheck(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    const std::string whole = text + self;
    WriteFileBytes(checkpoint, std::vector<std::uint8_t>(whole.begin(), whole.end()));
  };
  const Case cases[] = {
      {"as written", [](const std::string&, const std::string&) {}, true},
      {"missing", [](const std::string&, const std::string& checkpoint) { ::unlink(checkpoint.c_str()); }, false},
      {"one digit changed",
       [&](const std::string&, const std::string& checkpoint) {
         rewrite(checkpoint, [](std::string& text) { text[text.find(' ', 20) + 1] ^= 1; });
       },
       false},
      {"cut short",
       [&](const std::string&, const std::string& checkpoint) {
         rewrite(checkpoint, [](std::string& text) { text.resize(text.size() / 2); });
       },
       false},
      {"the journal rewritten just before it",
       [&](const std::string& journal, const std::string&) {
         rewrite(journal, [](std::string& text) { text[text.find("damaged")] = 'D'; });
       },
       false},
      {"the journal a byte shorter before it",
       [&](const std::string& journal, const std::string&) {
         rewrite(journal, [](std::string& text) { text.erase(text.find("damaged"), 1); });
       },
       false},
      {"the journal shorter than it",
       [&](const std::string& journal, const std::string&) {
         rewrite(journal, [](std::string& text) { text.resize(text.find("damaged") + 5); });
       },
       false, true},
      {"another journal of the same bytes in its place",
       [](const std::string& journal, const std::string&) {
         const std::string text = FileText(journal);
         WriteFileBytes(journal + ".copy", std::vector<std::uint8_t>(text.begin(), text.end()));
         ::chmod((journal + ".copy").c_str(), 0600);
         ::rename((journal + ".copy").c_str(), journal.c_str());
       },
       false},
      {"writable by others",
       [](const std::string&, const std::string& checkpoint) { ::chmod(checkpoint.c_str(), 0666); }, false},
      // The base's owner may own a journal, but a checkpoint only when it
      // owns the journal too.
      {"of the base's owner, beside a journal of another",
       [](const std::string&, const std::string& checkpoint) { ASSERT_EQ(::chown(checkpoint.c_str(), kOtherUser, 0), 0); },
       false, false, true},
      {"made by hand to point inside a line, past the entry without an outcome",
       [&](const std::string& journal, const std::string& checkpoint) { forge(journal, checkpoint, "\"time\""); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.path() + Journal::kFileName;
    std::string error;
    {
      auto journal = OpenJournal(path);
      JournalEntry first = MakeEntry(1, 1);
      ASSERT_TRUE(journal->Append(first, error) && journal->Mark(first.id, JournalOutcome::finished, error));
    }
    // A damaged line, then the checkpoint past it, then one more entry
    // without an outcome.
    rewrite(path, [](std::string& text) { text += "damaged\n"; });
    OpenJournal(path)->WriteCheckpoint();
    const std::string checkpoint = path + ".checkpoint";
    ASSERT_TRUE(FileExists(checkpoint));
    JournalEntry open = MakeEntry(2, 2);
    ASSERT_TRUE(OpenJournal(path)->Append(open, error));
    c.spoil(path, checkpoint);

    JournalOwners owners;
    if (c.ofABaseOwner) owners.baseOwner = kOtherUser;
    std::unique_ptr<Journal> journal = Journal::Open(path, error, SystemCalls::Posix(), owners);
    ASSERT_NE(journal, nullptr) << error;
    const JournalContents contents = journal->ReadUnsettled();
    const bool cutAway = FileText(path).find(open.id) == std::string::npos;
    ASSERT_EQ(contents.entries.size(), cutAway ? 0u : 1u);
    if (!cutAway) {
      EXPECT_EQ(contents.entries[0].id, open.id);
    }
    if (c.fits) {
      EXPECT_TRUE(contents.problems.empty()) << "the damaged line lies before the checkpoint";
      EXPECT_GT(contents.start, 0);
    } else {
      EXPECT_EQ(contents.start, 0);
      const std::string problem =
          c.cutShort ? "journal " + path + " ends in a cut line (5 bytes), read up to the last whole one"
                     : "journal " + path + ": line 3 is damaged and was skipped";
      EXPECT_EQ(contents.problems, std::vector<std::string>{problem});
      // Read from the start once: a checkpoint that fits is written, and
      // stops at the entry still without an outcome.
      journal->WriteCheckpoint();
      const JournalContents again = journal->ReadUnsettled();
      EXPECT_EQ(again.problems, c.cutShort ? std::vector<std::string>{problem} : std::vector<std::string>{});
      ASSERT_EQ(again.entries.size(), cutAway ? 0u : 1u);
      if (!cutAway) {
        EXPECT_EQ(again.entries[0].id, open.id);
      }
    }
  }
}

// An outcome line of a word no reader takes settles nothing: the
// checkpoint does not move past its entry, which every start still finds.
TEST(Journal, ACheckpointMovesOnlyPastEntriesWhoseOutcomesEveryReaderTakes) {
  for (const char* word : {"none", "done"}) {
    SCOPED_TRACE(word);
    TempDir dir;
    const std::string path = dir.path() + Journal::kFileName;
    auto journal = OpenJournal(path);
    std::string error;
    JournalEntry first = MakeEntry(1, 1);
    JournalEntry open = MakeEntry(2, 2);
    JournalEntry last = MakeEntry(3, 3);
    ASSERT_TRUE(journal->Append(first, error) && journal->Mark(first.id, JournalOutcome::finished, error));
    ASSERT_TRUE(journal->Append(open, error));
    std::string text = FileText(path) + "{\"outcome\":\"" + word + "\",\"entry\":\"" + open.id +
                       "\",\"time\":\"2027-01-01T00:00:00Z\"}\n";
    WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(journal->Append(last, error) && journal->Mark(last.id, JournalOutcome::finished, error));
    journal->WriteCheckpoint();
    const JournalContents contents = OpenJournal(path)->ReadUnsettled();
    ASSERT_EQ(contents.entries.size(), 1u);
    EXPECT_EQ(contents.entries[0].id, open.id);
    EXPECT_EQ(contents.problems, std::vector<std::string>{"journal " + path + ": line 4 is damaged and was skipped"});
  }
}

// A trim takes out the settled entries older than its time, and their
// outcomes, and nothing else; an open journal follows it to the new file.
TEST(Journal, TrimTakesOutOnlySettledEntriesOlderThanItsTime) {
  TempDir dir;
  const std::string path = dir.path() + Journal::kFileName;
  auto journal = OpenJournal(path);
  std::string error;
  struct Made {
    JournalEntry entry;
    const char* time;  // written in place of the entry's own
    bool settled;
    bool stays;
  };
  std::vector<Made> made = {
      {MakeEntry(1, 1), "2020-01-01T00:00:00Z", true, false},   // the first line
      {MakeEntry(2, 2), "2025-12-31T23:59:59Z", true, false},   // a second before the day
      {MakeEntry(3, 3), "2025-12-31T23:59:59Z", false, true},   // a crash may have cut it
      {MakeEntry(4, 4), "2026-01-01T00:00:00Z", true, true},    // on the day
      {MakeEntry(5, 5), "2026-06-01T00:00:00Z", true, true},    // the last line
      {MakeEntry(6, 6), "2020-01-01T00:00:00Z", false, true},   // its only outcome of a word no reader takes
  };
  for (Made& m : made) {
    ASSERT_TRUE(journal->Append(m.entry, error)) << error;
    if (m.settled) {
      ASSERT_TRUE(journal->Mark(m.entry.id, JournalOutcome::finished, error));
    }
  }
  // Each entry's own line gets its time, whatever second the clock was in
  // when each line was written; the outcomes' lines keep theirs.
  std::string text = FileText(path);
  for (const Made& m : made) {
    const std::size_t line = text.find("{\"entry\":\"" + m.entry.id + "\"");
    ASSERT_NE(line, std::string::npos) << m.entry.id;
    const std::size_t time = text.find("\"time\":\"", line) + 8;
    ASSERT_LT(time, text.find('\n', line));
    text.replace(time, 20, m.time);
  }
  const std::string noOutcome =
      "{\"outcome\":\"none\",\"entry\":\"" + made[5].entry.id + "\",\"time\":\"2020-01-02T00:00:00Z\"}\n";
  text += noOutcome;
  text += "damaged, and kept\n{\"entry\":\"0123";  // and a line a crash cut, kept for the next start
  WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  const std::size_t before = text.size();

  auto trimmer = OpenJournal(path);
  Journal::TrimResult result;
  ASSERT_TRUE(trimmer->Trim("2026-01-01T00:00:00Z", result, error)) << error;
  EXPECT_EQ(result.entries, 2u);
  EXPECT_EQ(result.kept, 4u);
  const std::string trimmed = FileText(path);
  EXPECT_EQ(result.bytes, before - trimmed.size());
  EXPECT_TRUE(trimmed.starts_with("{\"trimmed\":\"2026-01-01T00:00:00Z\",\"time\":\"")) << trimmed;
  EXPECT_TRUE(trimmed.ends_with(noOutcome + "damaged, and kept\n{\"entry\":\"0123")) << trimmed;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const JournalContents contents = OpenJournal(path)->Read();
  EXPECT_EQ(contents.trimmedBefore, "2026-01-01T00:00:00Z");
  std::vector<std::string> ids;
  for (const JournalEntry& entry : contents.entries) ids.push_back(entry.id);
  std::vector<std::string> staying;
  for (const Made& m : made) {
    if (m.stays) staying.push_back(m.entry.id);
    EXPECT_EQ(trimmed.find(m.entry.id) != std::string::npos, m.stays) << m.time;
  }
  EXPECT_EQ(ids, staying);
  EXPECT_EQ(contents.entries[0].outcome, JournalOutcome::none);
  EXPECT_EQ(contents.entries[1].outcome, JournalOutcome::finished);

  // The journal opened before the trim appends to the new one.
  JournalEntry later = MakeEntry(6, 6);
  ASSERT_TRUE(journal->Append(later, error)) << error;
  EXPECT_NE(FileText(path).find(later.id), std::string::npos);
  // And the start after it reads from a checkpoint of the new journal.
  EXPECT_GT(OpenJournal(path)->ReadUnsettled().start, 0);
}

// Read newest first, a chunk at a time from the end, the journal gives the
// entries a read from the start gives, in the other order, with the same
// outcomes and the same problems, whatever the chunks cut through (a read
// of one record or one batch finds its lines by their text, as grep does).
TEST(Journal, ReadNewestFirstGivesWhatAReadFromTheStartGives) {
  TempDir dir;
  const std::string path = dir.path() + Journal::kFileName;
  auto journal = OpenJournal(path);
  std::string error;
  std::vector<JournalEntry> made;
  for (int i = 0; i < 12; ++i) {
    JournalEntry entry = MakeEntry(1 + i % 3, static_cast<std::uint8_t>(i));
    entry.users = JournalBaseName(i % 4 == 3 ? "/elsewhere/users.bin" : "/here/users.bin");
    entry.batch = i < 6 ? "00000000000000b1" : "00000000000000b2";
    ASSERT_TRUE(journal->Append(entry, error)) << error;
    const JournalOutcome outcome = i % 2 == 0 ? JournalOutcome::finished : JournalOutcome::failed;
    ASSERT_TRUE(i % 5 == 4 || journal->Mark(entry.id, outcome, error)) << error;
    ASSERT_TRUE(i != 2 || journal->Mark(entry.id, JournalOutcome::completed, error)) << "a later outcome stands";
    made.push_back(entry);
  }
  std::string text = FileText(path);
  text.insert(0, "{\"trimmed\":\"2026-01-01T00:00:00Z\",\"time\":\"2026-02-02T00:00:00Z\"}\n");
  text += "damaged line\n{\"entry\":\"01234\n";  // a damaged line, and an append cut before its id, ended since
  text += std::string(Journal::kMaxLineBytes + 1, 'x') + "\n";
  JournalEntry last = MakeEntry(2, 99);
  last.users = JournalBaseName("/here/users.bin");
  WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(OpenJournal(path)->Append(last, error));
  made.push_back(last);
  const std::string whole = FileText(path);

  for (const bool cut : {false, true}) {
    WriteFileBytes(path, std::vector<std::uint8_t>(whole.begin(), whole.end() - (cut ? 30 : 0)));
    const JournalContents forward = OpenJournal(path)->Read();
    const std::string here = JournalBaseName("/here/users.bin");
    for (const HistoryFilter& filter : {HistoryFilter{here, 0, "", ""}, HistoryFilter{here, 2, "", ""},
                                        HistoryFilter{here, 0, "00000000000000b2", ""},
                                        HistoryFilter{JournalBaseName("/nowhere/users.bin"), 0, "", ""}}) {
      std::vector<const JournalEntry*> expected;
      for (auto e = forward.entries.rbegin(); e != forward.entries.rend(); ++e) {
        if (e->users == filter.users && (filter.record == 0 || e->record == filter.record) &&
            (filter.batch.empty() || e->batch == filter.batch)) {
          expected.push_back(&*e);
        }
      }
      for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{97}}) {
        SCOPED_TRACE(std::to_string(chunk) + " bytes a chunk, record " + std::to_string(filter.record) + " " +
                     filter.batch + (cut ? ", cut" : ""));
        HistoryRead read;
        std::vector<JournalEntry> got;
        OpenJournal(path)->ReadNewestFirst(
            filter, [&](JournalEntry& entry) { return got.push_back(entry), true; }, read, chunk);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i].id, expected[i]->id);
          EXPECT_EQ(got[i].outcome, expected[i]->outcome);
          EXPECT_EQ(got[i].outcomeTime, expected[i]->outcomeTime);
          EXPECT_EQ(got[i].changes.size(), expected[i]->changes.size());
          EXPECT_TRUE(got[i].spanBefore.empty()) << "the record's bytes are not kept";
        }
        std::vector<std::string> problems = read.problems;
        std::vector<std::string> forwardProblems = forward.problems;
        // One record's or one batch's read looks only at the lines of its
        // entries: the other damaged lines are no business of it.
        if (filter.record > 0 || !filter.batch.empty()) {
          std::erase_if(forwardProblems, [](const std::string& p) { return !p.ends_with("read up to the last whole one"); });
        }
        std::sort(problems.begin(), problems.end());
        std::sort(forwardProblems.begin(), forwardProblems.end());
        EXPECT_EQ(problems, forwardProblems);
        EXPECT_EQ(read.trimmedBefore, "2026-01-01T00:00:00Z");
      }
    }
  }
  // A take that says stop ends the read there.
  HistoryRead read;
  int taken = 0;
  OpenJournal(path)->ReadNewestFirst(HistoryFilter{JournalBaseName("/here/users.bin"), 0, "", ""}, [&](JournalEntry&) { return ++taken < 2; },
                                     read);
  EXPECT_EQ(taken, 2);
}

// Every reader takes an odd line alike: a read from the start, a start's
// read of what is unsettled (from the start, and from a checkpoint just
// before the line: its number counts the lines before the checkpoint) and
// a read newest first. The line is the third, after a settled entry and
// before an entry without an outcome.
TEST(Journal, EveryReaderTakesAnOddLineAlike) {
  const std::string digits = "0123456789abcdef";
  struct Case {
    const char* what;
    std::string line;  // FIRST stands for the first entry's id, REST for its line after the opening brace
    bool damaged;
    bool cutAppend = false;  // an entry's append cut after its id: a start marks it not written
  };
  const Case cases[] = {
      {"a blank line", "", false},
      {"an entry cut inside its id", "{\"entry\":\"" + digits.substr(0, 15), false},
      {"an entry cut right after its whole id", "{\"entry\":\"" + digits, false},
      {"an entry cut after its id's quote", "{\"entry\":\"" + digits + "\"", true, true},
      {"an entry cut after a seventeenth digit", "{\"entry\":\"" + digits + "0", true},
      {"an entry cut inside an id of a letter past f", "{\"entry\":\"" + digits.substr(0, 14) + "g", true},
      {"an outcome cut right after its whole id", "{\"outcome\":\"finished\",\"entry\":\"" + digits, false},
      {"an outcome of the word none, cut", "{\"outcome\":\"none\",\"entry\":\"" + digits.substr(0, 2), true},
      {"an outcome of the word none", "{\"outcome\":\"none\",\"entry\":\"FIRST\",\"time\":\"2027-01-01T00:00:00Z\"}", true},
      // A key given twice: the id of the line's start and the id its last
      // key gives differ.
      {"another id's key before the first entry's line", "{\"entry\":\"" + digits + "\",REST", true},
      {"another id's key after the first entry's keys", "{REST,\"entry\":\"" + digits + "\"}", true},
      {"an outcome of a word it does not know", "{\"outcome\":\"finishe\",\"entry\":\"FIRST\",\"time\":\"2027-01-01T00:00:00Z\"}",
       true},
  };
  for (const Case& c : cases) {
    for (const bool checkpoint : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (checkpoint ? ", after a checkpoint" : ""));
      TempDir dir;
      const std::string path = dir.path() + Journal::kFileName;
      std::string error;
      JournalEntry first = MakeEntry(1, 1);
      first.users = JournalBaseName("/here/users.bin");
      JournalEntry open = MakeEntry(2, 2);
      open.users = first.users;
      {
        auto journal = OpenJournal(path);
        ASSERT_TRUE(journal->Append(first, error) && journal->Mark(first.id, JournalOutcome::finished, error)) << error;
        if (checkpoint) journal->WriteCheckpoint();
      }
      const std::string written = FileText(path);
      std::string line = c.line;
      if (const std::size_t at = line.find("REST"); at != std::string::npos) {
        std::string rest = written.substr(1, written.find('\n') - 1);
        if (line.starts_with("{REST")) rest.pop_back();  // its closing brace, which the line gives after its key
        line.replace(at, 4, rest);
      }
      if (const std::size_t at = line.find("FIRST"); at != std::string::npos) line.replace(at, 5, first.id);
      const std::string text = written + line + "\n";
      WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
      ASSERT_TRUE(OpenJournal(path)->Append(open, error)) << error;

      const std::vector<std::string> problems =
          c.damaged ? std::vector<std::string>{"journal " + path + ": line 3 is damaged and was skipped"}
                    : std::vector<std::string>{};
      const JournalContents all = OpenJournal(path)->Read();
      EXPECT_EQ(all.problems, problems);
      ASSERT_EQ(all.entries.size(), 2u);
      EXPECT_EQ(all.entries[0].id, first.id);
      EXPECT_EQ(all.entries[0].outcome, JournalOutcome::finished);
      EXPECT_EQ(all.entries[1].id, open.id);

      const JournalContents unsettled = OpenJournal(path)->ReadUnsettled();
      EXPECT_EQ(unsettled.start > 0, checkpoint);
      EXPECT_EQ(unsettled.problems, problems);
      ASSERT_EQ(unsettled.entries.size(), 1u);
      EXPECT_EQ(unsettled.entries[0].id, open.id);
      // A whole line (one that ends its object) was no cut append, whatever
      // id its start gives: the entry of that id is not marked.
      EXPECT_EQ(unsettled.damagedIds, c.cutAppend ? std::vector<std::string>{digits} : std::vector<std::string>{});

      HistoryRead read;
      std::vector<std::string> newestFirst;
      OpenJournal(path)->ReadNewestFirst(
          HistoryFilter{first.users, 0, "", ""}, [&](JournalEntry& entry) { return newestFirst.push_back(entry.id), true; },
          read);
      EXPECT_EQ(read.problems, problems);
      EXPECT_EQ(newestFirst, (std::vector<std::string>{open.id, first.id}));
    }
  }
}

// An entry's id and its batch's are 16 hex digits, lower case: a line
// whose id or batch has any other character at either end of the ranges
// of digits is damaged, in every reader.
TEST(Journal, AnIdIsSixteenLowerCaseHexDigits) {
  struct Case {
    char digit;  // in place of the id's last digit
    bool taken;
  };
  const Case cases[] = {{'0', true}, {'9', true}, {'a', true}, {'f', true}, {'/', false},
                        {':', false}, {'`', false}, {'g', false}, {'A', false}, {'F', false}};
  for (const bool ofBatch : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ofBatch ? "batch " : "entry ") + c.digit);
      TempDir dir;
      const std::string path = dir.path() + Journal::kFileName;
      std::string error;
      JournalEntry entry = MakeEntry(1, 1);
      entry.users = JournalBaseName("/here/users.bin");
      entry.batch = "00000000000000b1";
      ASSERT_TRUE(OpenJournal(path)->Append(entry, error)) << error;
      std::string text = FileText(path);
      const std::string key = ofBatch ? "\"batch\":\"" : "{\"entry\":\"";
      const std::size_t at = text.find(key);
      ASSERT_NE(at, std::string::npos);
      text[at + key.size() + 15] = c.digit;
      WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
      const JournalContents contents = OpenJournal(path)->Read();
      EXPECT_EQ(contents.entries.size(), c.taken ? 1u : 0u);
      const std::vector<std::string> problems =
          c.taken ? std::vector<std::string>{} : std::vector<std::string>{"journal " + path + ": line 1 is damaged and was skipped"};
      EXPECT_EQ(contents.problems, problems);
      const JournalContents unsettled = OpenJournal(path)->ReadUnsettled();
      EXPECT_EQ(unsettled.entries.size(), c.taken ? 1u : 0u);
      EXPECT_EQ(unsettled.problems, problems);
      HistoryRead read;
      std::size_t given = 0;
      OpenJournal(path)->ReadNewestFirst(HistoryFilter{entry.users, 0, "", ""}, [&](JournalEntry&) { return ++given, true; },
                                         read);
      EXPECT_EQ(given, c.taken ? 1u : 0u);
      EXPECT_EQ(read.problems, problems);
    }
  }
}

// A read newest first keeps at most 65,536 outcomes whose entries are still
// to come: only a damaged journal holds more (outcomes of no entry), and
// past that the half met first are let go. An entry whose outcome is that
// far from it is read as without one; at the limit, it keeps it.
TEST(Journal, ANewestFirstReadKeepsAtMost65536OutcomesAhead) {
  for (const std::size_t orphans : {std::size_t{65535}, std::size_t{65536}}) {
    SCOPED_TRACE(std::to_string(orphans) + " outcomes of no entry");
    TempDir dir;
    const std::string path = dir.path() + Journal::kFileName;
    JournalEntry entry = MakeEntry(1, 1);
    entry.users = JournalBaseName("/here/users.bin");
    std::string error;
    ASSERT_TRUE(OpenJournal(path)->Append(entry, error)) << error;
    std::string text = FileText(path);
    char id[17];
    for (std::size_t k = 0; k < orphans; ++k) {
      std::snprintf(id, sizeof id, "%016zx", k + 1);
      text += "{\"outcome\":\"finished\",\"entry\":\"" + std::string(id) + "\",\"time\":\"2027-01-01T00:00:00Z\"}\n";
    }
    // The entry's outcome last: met first, it is the oldest kept.
    text += "{\"outcome\":\"failed\",\"entry\":\"" + entry.id + "\",\"time\":\"2027-01-02T00:00:00Z\"}\n";
    WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(OpenJournal(path)->Read().entries.at(0).outcome, JournalOutcome::failed) << "a read from the start";
    HistoryRead read;
    std::vector<JournalEntry> got;
    OpenJournal(path)->ReadNewestFirst(
        HistoryFilter{entry.users, 0, "", ""}, [&](JournalEntry& e) { return got.push_back(e), true; }, read);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].outcome, orphans < 65536 ? JournalOutcome::failed : JournalOutcome::none);
  }
}
