// The n-th call of each kind failing, one at a time, through the seam the
// user base, its journal and the commands' output make every system call
// through: whatever fails, the base holds each record old or new whole and
// the journal can be read, the next start settles what a failure left, a
// failed save or trim is never told as done, and the failure is said.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "commands/standard_output.h"
#include "host/refusal_line.h"
#include "journal_support.h"
#include "user_base_support.h"

namespace {

constexpr FileOp kAllCalls[] = {
    FileOp::open,  FileOp::close,  FileOp::write,  FileOp::pread,  FileOp::pwrite, FileOp::fsync,  FileOp::fdatasync,
    FileOp::ftruncate, FileOp::fstat, FileOp::stat, FileOp::lstat, FileOp::fchmod, FileOp::fchown, FileOp::access,
    FileOp::rename, FileOp::unlink, FileOp::flock, FileOp::lock,   FileOp::getLock,
};

// The three records, the second with a new city: what a save leaves.
std::vector<std::uint8_t> WithNewCity(const UserBaseFile& file, const std::vector<std::uint8_t>& before) {
  std::vector<std::uint8_t> after = before;
  UserRecord changed = SampleRecord(1);
  SetText(changed.city, "Gnesta");
  std::copy(changed.Bytes(), changed.Bytes() + kUserRecordSize, after.begin() + kUserRecordSize);
  EXPECT_NE(after, file.Bytes());
  return after;
}

// Every entry of the journal at path has its outcome, and none is damaged.
void ExpectSettled(const std::string& path) {
  const JournalContents contents = ReadJournalFile(path);
  EXPECT_TRUE(contents.problems.empty()) << contents.problems.front();
  for (const JournalEntry& entry : contents.entries) {
    EXPECT_NE(entry.outcome, JournalOutcome::none) << "entry " << entry.id;
  }
}

}  // namespace

// A journalled save of record 2 (a save of its own, so a batch of its own,
// with the journal made by it and its checkpoint written after it), the
// n-th call of one kind failing with EIO.
TEST(SystemCallFaults, AJournalledSaveLeavesTheBaseOldOrNewAndTheJournalSettled) {
  std::set<std::string> failed;  // the kinds whose failure refused the save
  std::set<std::string> fired;   // the kinds a failure was injected into
  for (const FileOp kind : kAllCalls) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(FileOpName(kind)) + " call " + std::to_string(n));
      const UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
      const std::vector<std::uint8_t> before = file.Bytes();
      const std::vector<std::uint8_t> after = WithNewCity(file, before);
      bool saved = false;
      WriteRefusal problem;
      FaultCalls calls;
      {
        auto users = file.Open(calls);
        calls.FailNth(Fault::eio, n, kind);
        users->AttachJournal(file.JournalPath(), "screen", 1, true, calls);
        UserRecord buffer{};
        if (users->Read(1, buffer.Bytes())) {
          SetText(buffer.city, "Gnesta");
          saved = users->Write(buffer.Bytes());
          problem = users->LastProblem();
        }
      }
      if (!calls.fired) break;  // every call of the kind had its turn
      fired.insert(FileOpName(kind));
      const std::vector<std::uint8_t> now = file.Bytes();
      EXPECT_TRUE(now == before || now == after) << "a record torn";
      if (saved) {
        EXPECT_EQ(now, after) << "a save told as done is in the file";
      } else if (problem.any()) {
        failed.insert(FileOpName(kind));
        EXPECT_FALSE(RefusalLine(problem).empty());
      }
      // The next start settles what the failure left: the base as it was
      // or as the save made it, every entry with its outcome.
      auto next = file.Open();
      next->AttachJournal(file.JournalPath(), "screen", 1);
      const std::vector<std::uint8_t> settled = file.Bytes();
      EXPECT_TRUE(settled == before || settled == after) << "a record torn after the settle";
      if (saved) {
        EXPECT_EQ(settled, after);
      }
      struct stat st {};
      if (::lstat(file.JournalPath().c_str(), &st) == 0) ExpectSettled(file.JournalPath());
    }
  }
  // Each kind of call the save makes had a failure injected, and the calls
  // whose failure must refuse a save refused it, with what refused it said.
  EXPECT_EQ(fired, (std::set<std::string>{"open", "close", "write", "pread", "pwrite", "fsync", "fdatasync", "fstat",
                                          "stat", "lstat", "rename", "unlink", "flock", "lock"}));
  EXPECT_EQ(failed, (std::set<std::string>{"open", "write", "pread", "pwrite", "fdatasync", "fstat", "stat", "flock",
                                           "lock"}));
}

// A trim of a journal of four settled entries, two of them old, the n-th
// call of one kind failing: it is done, or it says why and the journal is
// as it was, byte for byte. The copy's flush (fsync) and its rename over
// the journal are among the calls.
TEST(SystemCallFaults, ATrimIsDoneOrSaysWhyAndLeavesTheJournalAsItWas) {
  std::set<std::string> refused;  // the kinds whose failure refused the trim
  for (const FileOp kind : kAllCalls) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(FileOpName(kind)) + " call " + std::to_string(n));
      TempDir dir;
      const std::string path = dir.path() + Journal::kFileName;
      {
        std::string error;
        auto journal = Journal::Open(path, error);
        ASSERT_NE(journal, nullptr) << error;
        for (std::int32_t record = 1; record <= 4; ++record) {
          JournalEntry entry;
          entry.record = record;
          entry.source = "set";
          entry.users = JournalBaseName("/bbs/users.bin");
          ASSERT_TRUE(journal->Append(entry, error) && journal->Mark(entry.id, JournalOutcome::finished, error));
        }
      }
      // The first two entries made long ago.
      std::string text = FileText(path);
      int old = 0;
      for (std::size_t line = 0; old < 2 && line < text.size(); line = text.find('\n', line) + 1) {
        if (text.compare(line, 10, "{\"entry\":\"") != 0) continue;
        text.replace(text.find("\"time\":\"", line) + 8, 4, "2001");
        ++old;
      }
      ASSERT_EQ(old, 2);
      WriteText(path, text);
      const std::string before = FileText(path);
      FaultCalls calls;
      std::string error;
      Journal::TrimResult result;
      bool trimmed = false;
      {
        auto journal = Journal::Open(path, error, calls);
        ASSERT_NE(journal, nullptr) << error;
        calls.FailNth(Fault::eio, n, kind);
        trimmed = journal->Trim("2002-01-01T00:00:00Z", result, error);
      }
      if (!calls.fired) break;
      if (trimmed) {
        EXPECT_EQ(result.entries, 2U);
        EXPECT_EQ(ReadJournalFile(path).entries.size(), 2U);
        EXPECT_EQ(ReadJournalFile(path).trimmedBefore, "2002-01-01T00:00:00Z");
      } else {
        refused.insert(FileOpName(kind));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(FileText(path), before) << "a refused trim changed the journal";
      }
      struct stat st {};
      EXPECT_NE(::lstat((path + ".trim").c_str(), &st), 0) << "the trim's copy left behind";
    }
  }
  EXPECT_EQ(refused, (std::set<std::string>{"open", "write", "pread", "fsync", "rename", "stat", "flock"}));
}

// Standard output as the commands write it: a write that fails is the
// command's failure, said in one line, and nothing more is written. (In a
// child: the output's failure lasts as long as the process.)
TEST(SystemCallFaults, AFailedWriteOfStandardOutputFailsTheCommand) {
  struct Case {
    FileOp call;
    Fault fault;
    std::string said;
  };
  const Case cases[] = {
      {FileOp::write, Fault::eio, "tarvik: standard output: Input/output error\n"},
      {FileOp::write, Fault::enospc, "tarvik: standard output: No space left on device\n"},
      {FileOp::close, Fault::eio, "tarvik: standard output: Input/output error\n"},
      {FileOp::write, Fault::shortWrite, ""},  // written on in a second write
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FileOpName(c.call)) + " " + FaultName(c.fault));
    TempDir dir;
    const std::string out = dir.path() + "out";
    const std::string err = dir.path() + "err";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(10);
      FaultCalls calls;
      calls.FailNth(c.fault, 1, c.call);
      WriteOutputThrough(calls);
      Out("record 2 city: \"Uppsala\" -> \"Gnesta\"\n");
      const int status = FinishOutput(0);
      std::fflush(stderr);
      ::_exit(calls.fired ? status : 11);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.said.empty() ? 0 : 2);
    EXPECT_EQ(FileText(err), c.said);
    const bool written = c.said.empty() || c.call == FileOp::close;
    EXPECT_EQ(FileText(out), written ? "record 2 city: \"Uppsala\" -> \"Gnesta\"\n" : "");
  }
}
