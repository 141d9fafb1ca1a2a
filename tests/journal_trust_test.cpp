// The journal is trusted as ssh trusts authorized_keys: anyone who could
// have written it could have written entries that a start completes into
// records, so such a journal is refused, said in one line naming it, and
// nothing is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/refusal_line.h"
#include "support/binary_run.h"
#include "journal/journal.h"
#include "journal_support.h"
#include "user_base_support.h"

namespace {

// Two users who are not the one running the tests (only root can make
// files of theirs).
constexpr uid_t kSysop = 64001;
constexpr uid_t kStranger = 64002;

bool IsRoot() { return ::geteuid() == 0; }

}  // namespace

TEST(JournalTrust, AJournalOthersCouldHaveWrittenIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, const std::string& journal)> make;
    const char* phrase;  // what is wrong, after the journal's name; nullptr: it is used
    const char* brief;   // the status line's reason
    bool needsRoot;
  };
  const auto plainFile = [](mode_t mode) {
    return [mode](const std::string&, const std::string& journal) {
      WriteFileBytes(journal, {});
      ASSERT_EQ(::chmod(journal.c_str(), mode), 0);
    };
  };
  const Case cases[] = {
      {"its owner's, 0600", plainFile(0600), nullptr, nullptr, false},
      {"its owner's, 0644: tightened", plainFile(0644), nullptr, nullptr, false},
      {"writable by all", plainFile(0666), "can be written by its group or others (mode 0666)",
       "tarvik.journal can be written by others", false},
      {"writable by its group", plainFile(0620), "can be written by its group or others (mode 0620)",
       "tarvik.journal can be written by others", false},
      {"a hard link",
       [](const std::string& dir, const std::string& journal) {
         WriteFileBytes(dir + "elsewhere", {});
         ASSERT_EQ(::chmod((dir + "elsewhere").c_str(), 0600), 0);
         ASSERT_EQ(::link((dir + "elsewhere").c_str(), journal.c_str()), 0);
       },
       "has 2 links (a hard link is not used)", "tarvik.journal has more than one link", false},
      {"a symbolic link",
       [](const std::string& dir, const std::string& journal) {
         WriteFileBytes(dir + "elsewhere", {});
         ASSERT_EQ(::symlink((dir + "elsewhere").c_str(), journal.c_str()), 0);
       },
       "is a symbolic link", "tarvik.journal is a symbolic link", false},
      {"in a directory all can write",
       [](const std::string& dir, const std::string&) { ASSERT_EQ(::chmod(dir.c_str(), 0777), 0); },
       "is in a directory that its group or others can write (mode 0777)",
       "tarvik.journal's directory is open to others", false},
      {"in a sticky directory all can write",
       [](const std::string& dir, const std::string&) { ASSERT_EQ(::chmod(dir.c_str(), 01777), 0); }, nullptr,
       nullptr, false},
      {"another user's",
       [](const std::string&, const std::string& journal) {
         WriteFileBytes(journal, {});
         ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
         ASSERT_EQ(::chown(journal.c_str(), kStranger, kStranger), 0);
       },
       "is owned by another user (uid 64002)", "tarvik.journal is owned by another user", true},
      {"the user base owner's",
       [](const std::string& dir, const std::string& journal) {
         WriteFileBytes(journal, {});
         ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
         ASSERT_EQ(::chown(journal.c_str(), kSysop, kSysop), 0);
         ASSERT_EQ(::chown((dir + "users.bin").c_str(), kSysop, kSysop), 0);
       },
       nullptr, nullptr, true},
      {"in another user's directory",
       [](const std::string& dir, const std::string&) { ASSERT_EQ(::chown(dir.c_str(), kStranger, kStranger), 0); },
       "is in a directory owned by another user (uid 64002)", "tarvik.journal's directory is another's", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !IsRoot()) continue;
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    const std::string journalPath = file.dir.path() + Journal::kFileName;
    std::string dir = file.dir.path();
    dir.pop_back();
    c.make(file.dir.path(), journalPath);
    const std::vector<std::uint8_t> base = file.Bytes();
    struct stat was {};
    const bool existed = ::lstat(journalPath.c_str(), &was) == 0;

    // A command that writes stops before anything is written.
    const BinaryResult set = RunBinary({"set", "1", "city=Gnesta", "--users", file.path});
    // A command that only reads says so and goes on.
    const BinaryResult show = RunBinary({"show", "1", "--users", file.path});
    // The editor's saves are refused with the reason on the status line.
    auto users = file.Open();
    const std::vector<std::string> lines = users->AttachJournal(journalPath, "screen", 1);
    UserRecord buffer{};
    ASSERT_TRUE(users->Read(1, buffer.Bytes()));
    SetText(buffer.city, "Narva");
    const bool saved = users->Write(buffer.Bytes());
    if (c.phrase == nullptr) {
      EXPECT_EQ(set.status, 0) << set.err;
      EXPECT_EQ(set.err, "");
      EXPECT_EQ(show.err, "");
      EXPECT_TRUE(lines.empty()) << lines[0];
      EXPECT_TRUE(saved) << RefusalLine(users->LastProblem());
      struct stat st {};
      ASSERT_EQ(::stat(journalPath.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      continue;
    }
    const std::string refusal = "journal " + journalPath + " " + c.phrase + "; not used";
    EXPECT_EQ(set.status, 2);
    EXPECT_EQ(set.err, "tarvik: " + refusal + "\n");
    EXPECT_EQ(show.status, 0);
    // A journal that is not there yet is judged by the first write that
    // would make it; one that is there, at every start.
    EXPECT_EQ(show.err, existed ? "tarvik: " + refusal + "\n" : "");
    EXPECT_EQ(lines, existed ? std::vector<std::string>{refusal + "; changes cannot be saved"}
                             : std::vector<std::string>{});
    EXPECT_FALSE(saved);
    EXPECT_EQ(RefusalLine(users->LastProblem()), std::string("Journal: ") + c.brief + "; nothing was written");
    EXPECT_EQ(file.Bytes(), base);
    struct stat now {};
    EXPECT_EQ(::lstat(journalPath.c_str(), &now) == 0, existed) << "no journal is made either";
    if (existed) {
      EXPECT_EQ(now.st_size, was.st_size);
      EXPECT_EQ(now.st_mode, was.st_mode);
    }
  }
}

TEST(JournalTrust, AJournalThatCannotBeMadePrivateIsRefused) {
  TempDir dir;
  const std::string path = dir.path() + Journal::kFileName;
  WriteFileBytes(path, {});
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  FaultCalls ops;
  FailJournalCalls(ops, JournalFailure::fchmod);
  std::string error;
  std::string brief;
  EXPECT_EQ(Journal::Open(path, error, ops, {}, &brief), nullptr);
  EXPECT_EQ(error, "journal " + path + " could not be made private (mode 0600): Operation not permitted; not used");
  EXPECT_EQ(brief, "tarvik.journal cannot be made private");
  // Reading changes nothing, so it needs no change of mode.
  EXPECT_NE(Journal::OpenToRead(path, error, ops), nullptr) << error;
}

// A sysop's user, running tarvik on a base of their own, finds a journal
// that another user made beforehand, open to everyone: it is refused, and
// no record image reaches it.
TEST(JournalTrust, ASecondUsersJournalIsRefusedByTheFirst) {
  if (!IsRoot()) GTEST_SKIP() << "only root can act as two users";
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  std::string dir = file.dir.path();
  dir.pop_back();
  if (const std::string why = WhyOthersCannotReach(dir); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(::chown(dir.c_str(), kSysop, kSysop), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chown(file.path.c_str(), kSysop, kSysop), 0);
  WriteFileBytes(journalPath, {});
  ASSERT_EQ(::chown(journalPath.c_str(), kStranger, kStranger), 0);
  ASSERT_EQ(::chmod(journalPath.c_str(), 0666), 0);
  const std::vector<std::uint8_t> base = file.Bytes();

  BinaryRun run;
  run.args = {"set", "2", "city=Gnesta", "--users", file.path};
  run.inChild = [] {
    if (::setgid(kSysop) != 0 || ::setuid(kSysop) != 0) ::_exit(126);
  };
  const BinaryResult set = RunBinary(run);
  EXPECT_EQ(set.status, 2);
  EXPECT_EQ(set.err, "tarvik: journal " + journalPath + " is owned by another user (uid 64002); not used\n");
  EXPECT_EQ(file.Bytes(), base);
  EXPECT_EQ(FileText(journalPath), "") << "no record image reaches another user's file";

  // The sysop's own journal works as ever.
  ASSERT_EQ(::unlink(journalPath.c_str()), 0);
  const BinaryResult own = RunBinary(run);
  EXPECT_EQ(own.status, 0) << own.err;
  struct stat st {};
  ASSERT_EQ(::stat(journalPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kSysop);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}
