// The race loop: programs that write the user base and its journal side by
// side, round after round, and what each round must leave.
//
//   --kind trim      an import of every record while trimmers run `tarvik
//                    journal trim` over and over: every entry of the import
//                    and its outcome must be in the journal afterwards, and
//                    every record must hold what the import wrote.
//   --kind settle    a batch writer killed with its group's entries durable,
//                    or with its records written and flushed but no outcome
//                    yet; then an editor opened before the kill saves each
//                    record of the group with a level whose bytes are each
//                    the killed write's before or after byte, and a start
//                    settles: every record must keep the editor's save.
//   --kind truncate  an import of every record while another program cuts
//                    the base to fewer records just as a group's entries
//                    reach the journal: the base must end as long as the cut
//                    left it, a whole number of records, and each line past
//                    it be refused as past the end.
//   --kind lock      an import of every record while another program takes
//                    a shared flock on the base, or read locks on all its
//                    records, part way through and holds it: the import
//                    must stop at the first group it keeps out, saying so in
//                    one line, with every line written before it journalled
//                    with its outcome.
//
//   tarvik_race --kind KIND --tarvik PATH [--rounds N] [--records N]
//               [--seed S] [--dir DIR]
//
// Exit status 0 when no round went wrong, 1 when one did (each said on
// standard output), 2 on a usage or set-up error.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/refusal_line.h"
#include "cli/demo_base.h"
#include "store/user_base_file.h"
#include "support/fault_calls.h"
#include "journal/journal.h"
#include "records/user_record.h"

namespace {

struct Options {
  std::string kind;
  std::string tarvik;
  int rounds = 3;
  int records = 20000;
  unsigned seed = 20270103;
  std::string dir;
};

// What every round shares: its directory, the base and the journal there.
struct Place {
  std::string dir;
  std::string base;
  std::string journal;
};

void PauseMicroseconds(long microseconds) {
  struct timespec pause {};
  pause.tv_sec = microseconds / 1000000;
  pause.tv_nsec = (microseconds % 1000000) * 1000;
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A base of records generated callers, each with level levels(i), and no
// journal beside it.
bool MakeBase(const Place& place, int records, const std::function<std::uint16_t(int)>& levels) {
  for (const char* suffix : {"", ".checkpoint", ".lock"}) ::unlink((place.journal + suffix).c_str());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(records) * kUserRecordSize);
  for (int i = 0; i < records; ++i) {
    UserRecord record = GeneratedCaller(static_cast<std::size_t>(i));
    record.level.Set(levels(i));
    bytes.append(reinterpret_cast<const char*>(record.Bytes()), kUserRecordSize);
  }
  return WriteText(place.base, bytes);
}

std::uint16_t LevelOf(const std::string& bytes, int index) {
  UserRecord record{};
  std::memcpy(record.Bytes(), bytes.data() + static_cast<std::size_t>(index) * kUserRecordSize, kUserRecordSize);
  return record.level.Get();
}

// How many of the base's records do not hold level levels(i) (all of them
// when the base is not as long as it was made).
int WrongLevels(const Place& place, int records, const std::function<std::uint16_t(int)>& levels) {
  const std::string bytes = FileText(place.base);
  if (bytes.size() != static_cast<std::size_t>(records) * kUserRecordSize) return records;
  int wrong = 0;
  for (int i = 0; i < records; ++i) wrong += LevelOf(bytes, i) != levels(i);
  return wrong;
}

// Import lines that set every record's level to levels(i).
std::string LevelLines(int records, const std::function<std::uint16_t(int)>& levels) {
  std::string lines;
  for (int i = 0; i < records; ++i) {
    lines += "{\"record\":" + std::to_string(i + 1) + ",\"level\":" + std::to_string(levels(i)) + "}\n";
  }
  return lines;
}

// tarvik with args, its standard input from in (or /dev/null), its output
// and errors to out and err (or /dev/null): the child's pid.
pid_t Start(const std::string& tarvik, const std::vector<std::string>& args, const std::string& in = "",
            const std::string& out = "", const std::string& err = "") {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int inFd = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
  const int outFd = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFd = ::open(err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(127);
  ::dup2(inFd, 0);
  ::dup2(outFd, 1);
  ::dup2(errFd, 2);
  std::vector<std::string> all = {tarvik};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The exit status of a child, or -1 when it did not exit.
int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child running body until the flag in shared memory says stop.
struct Stopper {
  Stopper() {
    void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    flag = shared == MAP_FAILED ? nullptr : new (shared) std::atomic<int>(0);
  }
  ~Stopper() {
    if (flag != nullptr) ::munmap(flag, sizeof(std::atomic<int>));
  }
  Stopper(const Stopper&) = delete;
  Stopper& operator=(const Stopper&) = delete;
  std::atomic<int>* flag;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The journal's entries of the import, and how many of them have no
// outcome or another one than finished.
struct JournalTally {
  std::map<std::int32_t, std::uint16_t> finished;  // record, the level it wrote
  int entries = 0;
  int withoutOutcome = 0;
  int otherOutcome = 0;
  std::vector<std::string> problems;
};

JournalTally TallyJournal(const std::string& path) {
  JournalTally tally;
  std::string error;
  auto journal = Journal::OpenToRead(path, error);
  if (!journal) {
    tally.problems.push_back(error.empty() ? "no journal" : error);
    return tally;
  }
  const JournalContents contents = journal->Read();
  tally.problems = contents.problems;
  for (const JournalEntry& entry : contents.entries) {
    ++tally.entries;
    if (entry.outcome == JournalOutcome::none) {
      ++tally.withoutOutcome;
    } else if (entry.outcome != JournalOutcome::finished) {
      ++tally.otherOutcome;
    } else if (!entry.changes.empty()) {
      tally.finished[entry.record] = static_cast<std::uint16_t>(std::stoul(entry.changes.back().after));
    }
  }
  return tally;
}

// The records whose change an import said on standard output
// ("record N level: ..."), with the level it said.
std::map<std::int32_t, std::uint16_t> SaidChanges(const std::string& out) {
  std::map<std::int32_t, std::uint16_t> said;
  for (const std::string& line : Lines(out)) {
    int record = 0;
    unsigned before = 0;
    unsigned after = 0;
    if (std::sscanf(line.c_str(), "record %d level: \"%u\" -> \"%u\"", &record, &before, &after) == 3) {
      said[record] = static_cast<std::uint16_t>(after);
    }
  }
  return said;
}

// What went wrong in one round, said on one line each; empty when nothing.
using Faults = std::vector<std::string>;

// What an import said it changed (its standard output) must be what the
// journal holds, each entry with its outcome finished, none without one, and
// what the base holds; the records it did not say keep their level before.
Faults NothingLost(const Place& place, int records, const std::function<std::uint16_t(int)>& before) {
  Faults faults;
  const std::map<std::int32_t, std::uint16_t> said = SaidChanges(FileText(place.dir + "out"));
  const JournalTally tally = TallyJournal(place.journal);
  if (tally.finished != said || tally.entries != static_cast<int>(said.size()) || tally.withoutOutcome != 0 ||
      tally.otherOutcome != 0) {
    faults.push_back("the import said " + std::to_string(said.size()) + " changes; the journal holds " +
                     std::to_string(tally.entries) + " entries, " + std::to_string(tally.finished.size()) +
                     " of them finished, " + std::to_string(tally.withoutOutcome) + " without an outcome");
  }
  const int wrong = WrongLevels(place, records, [&](int i) {
    const auto found = said.find(i + 1);
    return found == said.end() ? before(i) : found->second;
  });
  if (wrong > 0) faults.push_back(std::to_string(wrong) + " records do not hold what the import said of them");
  return faults;
}

// Trims beside an import.
// Trims beside an import. One that waits for the journal's lock as long as
// it may (trims of a long journal back to back) gives up, writing nothing
// more: gaveUp counts it.
Faults TrimRound(const Options& options, const Place& place, int round, int& gaveUp) {
  const auto before = [](int) { return std::uint16_t{10}; };
  const auto after = [round](int i) { return static_cast<std::uint16_t>(1000 + round * 7 + i % 97); };
  Faults faults;
  if (!MakeBase(place, options.records, before) || !WriteText(place.dir + "in", LevelLines(options.records, after))) {
    return {"set-up: cannot write the base or the input"};
  }
  Stopper stop;
  const pid_t import = Start(options.tarvik, {"import", "--quiet", "--users", place.base}, place.dir + "in",
                             place.dir + "out", place.dir + "err");
  constexpr int kTrimmers = 4;
  std::vector<pid_t> trimmers;
  for (int t = 0; t < kTrimmers; ++t) {
    const pid_t trimmer = ::fork();
    if (trimmer == 0) {
      int trims = 0;
      while (stop.flag->load() == 0) {
        Wait(Start(options.tarvik, {"journal", "trim", "--before", "2000-01-01", "--users", place.base}));
        ++trims;
      }
      ::_exit(trims > 0 ? 0 : 1);
    }
    trimmers.push_back(trimmer);
  }
  const int status = Wait(import);
  stop.flag->store(1);
  for (const pid_t trimmer : trimmers) Wait(trimmer);
  const std::string err = FileText(place.dir + "err");
  const bool waitedOut = status == 2 && Contains(err, ": Journal: another program holds tarvik.journal; try again in a "
                                                      "moment; stopped after ");
  gaveUp += waitedOut ? 1 : 0;
  if (status != 0 && !waitedOut) faults.push_back("the import ended with status " + std::to_string(status) + ": " + err);
  for (std::string& fault : NothingLost(place, options.records, before)) faults.push_back(std::move(fault));
  if (status == 0 && SaidChanges(FileText(place.dir + "out")).size() != static_cast<std::size_t>(options.records)) {
    faults.push_back("the import ended well but did not say every record's change");
  }
  return faults;
}

// The journal or base calls of a batch writer that stops, with its
// entries durable or its records written and flushed, and waits there to
// be killed; what it has got to (what) is said through the pipe.
void StopAfterFlush(FaultCalls& calls, int pipe, char what) {
  calls.realClock = true;
  calls.afterCall = [pipe, what](FileOp op) {
    if (op != FileOp::fdatasync) return;
    (void)!::write(pipe, &what, 1);
    for (;;) ::pause();
  };
}

// A kill between a group's write and its outcomes, then an editor's save.
Faults SettleRound(const Place& place, std::mt19937& random) {
  constexpr int kGroup = 8;
  // Levels whose two bytes both differ, and a third of one byte of each.
  std::uniform_int_distribution<int> byte(1, 254);
  const int low = byte(random);
  const int high = byte(random);
  const auto first = static_cast<std::uint16_t>(low | (high << 8));
  const auto second = static_cast<std::uint16_t>(((low + 1) & 0xFF) | (((high + 1) & 0xFF) << 8));
  const auto mixed = static_cast<std::uint16_t>((first & 0xFF) | (second & 0xFF00));
  const bool afterWrite = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  if (!MakeBase(place, kGroup, [&](int) { return first; })) return {"set-up: cannot write the base"};
  std::string error;
  auto editor = FileUserBase::Open(place.base, kUserRecordSize, error);
  if (!editor) return {"set-up: " + error};
  editor->AttachJournal(place.journal, "screen", 2, false);
  int pipe[2];
  if (::pipe(pipe) != 0) return {"set-up: no pipe"};
  const pid_t writer = ::fork();
  if (writer == 0) {
    FaultCalls ops;
    FaultCalls journalOps;
    ops.realClock = true;
    journalOps.realClock = true;
    StopAfterFlush(afterWrite ? ops : journalOps, pipe[1], afterWrite ? 'W' : 'E');
    auto users = FileUserBase::Open(place.base, kUserRecordSize, error, ops);
    if (!users) ::_exit(3);
    users->AttachJournal(place.journal, "import", 1, false, journalOps);
    users->BeginBatch();
    std::vector<FileUserBase::QueuedWrite> group(kGroup);
    std::vector<std::uint8_t> buffer(UserBase::kBufferSize);
    for (int i = 0; i < kGroup; ++i) {
      if (!users->Read(i, buffer.data())) ::_exit(4);
      group[static_cast<std::size_t>(i)].index = i;
      group[static_cast<std::size_t>(i)].base.assign(buffer.begin(), buffer.begin() + kUserRecordSize);
      UserRecord changed{};
      std::memcpy(changed.Bytes(), buffer.data(), kUserRecordSize);
      changed.level.Set(second);
      group[static_cast<std::size_t>(i)].mine.assign(changed.Bytes(), changed.Bytes() + kUserRecordSize);
    }
    users->WriteGroup(group);
    ::_exit(5);  // it stops inside the group
  }
  char got = 0;
  while (::read(pipe[0], &got, 1) < 0 && errno == EINTR) {
  }
  ::kill(writer, SIGKILL);
  Wait(writer);
  ::close(pipe[0]);
  ::close(pipe[1]);
  if (got != (afterWrite ? 'W' : 'E')) return {"set-up: the writer ended before it stopped in its group"};
  Faults faults;
  std::vector<std::uint8_t> buffer(UserBase::kBufferSize);
  for (int i = 0; i < kGroup; ++i) {
    UserRecord record{};
    if (!editor->Read(i, record.Bytes())) return {"set-up: the editor cannot read record " + std::to_string(i + 1)};
    record.level.Set(mixed);
    if (!editor->Write(record.Bytes())) {
      faults.push_back("the editor's save of record " + std::to_string(i + 1) + " was refused: " + RefusalLine(editor->LastProblem()));
    }
  }
  editor.reset();
  auto start = FileUserBase::Open(place.base, kUserRecordSize, error);
  if (!start) return {"set-up: " + error};
  for (const std::string& line : start->AttachJournal(place.journal, "screen", 1)) faults.push_back("settling said: " + line);
  const std::string bytes = FileText(place.base);
  int lost = 0;
  for (int i = 0; i < kGroup; ++i) lost += LevelOf(bytes, i) != mixed;
  if (lost > 0) {
    faults.push_back(std::to_string(lost) + " of " + std::to_string(kGroup) + " editor's saves put back to the " +
                     (afterWrite ? "written" : "unwritten") + " group's level");
  }
  return faults;
}

// A cut of the base as a group's entries reach the journal.
Faults TruncateRound(const Options& options, const Place& place, std::mt19937& random) {
  const auto before = [](int) { return std::uint16_t{10}; };
  const auto after = [](int i) { return static_cast<std::uint16_t>(2000 + i % 89); };
  if (!MakeBase(place, options.records, before) || !WriteText(place.dir + "in", LevelLines(options.records, after))) {
    return {"set-up: cannot write the base or the input"};
  }
  const int groups = options.records / 1000;
  const int cutAt = std::uniform_int_distribution<int>(2, std::max(2, groups - 2))(random);
  Stopper stop;
  // The cutter sees each group's entries as a jump of the journal's length
  // and cuts at the cutAt-th, to half the records the groups before it hold.
  const off_t cutTo = static_cast<off_t>(cutAt) * 1000 / 2 * static_cast<off_t>(kUserRecordSize);
  const pid_t cutter = ::fork();
  if (cutter == 0) {
    int seen = 0;
    off_t last = 0;
    while (stop.flag->load() == 0) {
      const off_t size = SizeOf(place.journal);
      if (size - last > 100000) {
        if (++seen == cutAt) ::_exit(::truncate(place.base.c_str(), cutTo) == 0 ? 0 : 1);
      }
      if (size > last) last = size;
      PauseMicroseconds(50);
    }
    ::_exit(2);
  }
  const pid_t import = Start(options.tarvik, {"import", "--quiet", "--users", place.base}, place.dir + "in",
                             place.dir + "out", place.dir + "err");
  const int status = Wait(import);
  stop.flag->store(1);
  if (Wait(cutter) != 0) return {"set-up: the cutter did not cut"};
  Faults faults;
  const off_t size = SizeOf(place.base);
  if (size != cutTo) {
    faults.push_back("the base holds " + std::to_string(size) + " bytes, not the " + std::to_string(cutTo) +
                     " the cut left" + (size % static_cast<off_t>(kUserRecordSize) != 0 ? " (no whole number of records)" : ""));
  }
  if (status != 1) faults.push_back("the import ended with status " + std::to_string(status));
  const int kept = static_cast<int>(cutTo / static_cast<off_t>(kUserRecordSize));
  const std::string suffix = " is past the end of the user base (it has " + std::to_string(kept) + " records now)";
  const std::map<std::int32_t, std::uint16_t> said = SaidChanges(FileText(place.dir + "out"));
  std::set<int> pastTheEnd;  // the records refused as past the end
  for (const std::string& line : Lines(FileText(place.dir + "err"))) {
    int record = 0;
    const std::size_t at = line.find(": record ");
    if (at != std::string::npos && line.ends_with(suffix) && std::sscanf(line.c_str() + at, ": record %d", &record) == 1) {
      pastTheEnd.insert(record);
    }
  }
  int unsaid = 0;
  for (int record = kept + 1; record <= options.records; ++record) {
    if (said.count(record) == 0 && pastTheEnd.count(record) == 0) ++unsaid;
  }
  if (unsaid > 0) faults.push_back(std::to_string(unsaid) + " lines past the cut neither written before it nor refused as past the end");
  return faults;
}

// Another program's lock taken part way through an import and held.
Faults LockRound(const Options& options, const Place& place, int round, std::mt19937& random) {
  const auto before = [](int) { return std::uint16_t{10}; };
  const auto after = [](int i) { return static_cast<std::uint16_t>(3000 + i % 83); };
  if (!MakeBase(place, options.records, before) || !WriteText(place.dir + "in", LevelLines(options.records, after))) {
    return {"set-up: cannot write the base or the input"};
  }
  const bool flock = round % 2 == 0;
  const int groups = options.records / 1000;
  const int takeAt = std::uniform_int_distribution<int>(1, std::max(1, groups - 2))(random);
  Stopper stop;
  const pid_t holder = ::fork();
  if (holder == 0) {
    // It can only read the base.
    const int fd = ::open(place.base.c_str(), O_RDONLY);
    int seen = 0;
    off_t last = 0;
    while (stop.flag->load() == 0 && seen < takeAt) {
      const off_t size = SizeOf(place.journal);
      if (size - last > 100000) ++seen;
      if (size > last) last = size;
      PauseMicroseconds(50);
    }
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;  // from the first record to the end and on
    if (fd < 0 || (flock ? ::flock(fd, LOCK_SH) : ::fcntl(fd, F_OFD_SETLKW, &lock)) != 0) ::_exit(1);
    while (stop.flag->load() == 0) PauseMicroseconds(1000);
    ::_exit(0);
  }
  const pid_t import = Start(options.tarvik, {"import", "--quiet", "--users", place.base}, place.dir + "in",
                             place.dir + "out", place.dir + "err");
  const int status = Wait(import);
  stop.flag->store(1);
  if (Wait(holder) != 0) return {"set-up: the holder took no lock"};
  Faults faults;
  const std::string err = FileText(place.dir + "err");
  const std::string kind = flock ? "(a shared flock on the user base)" : "(a read lock on the records)";
  int heldLines = 0;
  int summaries = 0;
  for (const std::string& line : Lines(err)) {
    heldLines += Contains(line, "held by another program (");
    summaries += Contains(line, " lines read, ");
  }
  const std::vector<std::string> lines = Lines(err);
  if (status != 1 || heldLines != 1 || summaries != 1 || lines.size() != 2 || !Contains(lines[0], kind) ||
      !Contains(lines[0], "the import stops here") || !Contains(lines[1], ", 1 group met another program's lock")) {
    faults.push_back("the import (status " + std::to_string(status) + ") said " + std::to_string(lines.size()) +
                     " lines, " + std::to_string(heldLines) + " of them of a held lock, first: " +
                     (lines.empty() ? std::string("none") : lines[0]));
  }
  for (std::string& fault : NothingLost(place, options.records, before)) faults.push_back(std::move(fault));
  return faults;
}

int Usage() {
  std::fprintf(stderr,
               "usage: tarvik_race --kind trim|settle|truncate|lock --tarvik PATH [--rounds N] [--records N]\n"
               "                   [--seed S] [--dir DIR] [--lock-wait-ms MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.dir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--kind") {
      options.kind = value;
    } else if (arg == "--tarvik") {
      options.tarvik = value;
    } else if (arg == "--rounds") {
      options.rounds = std::atoi(value.c_str());
    } else if (arg == "--records") {
      options.records = std::atoi(value.c_str());
    } else if (arg == "--seed") {
      options.seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (arg == "--dir") {
      options.dir = value;
    } else if (arg == "--lock-wait-ms") {
      // The programs' wait for a lock, shortened for the short runs among
      // the tests (a lock round waits it out once).
      ::setenv("TARVIK_TEST_LOCK_WAIT_MS", value.c_str(), 1);
    } else {
      return Usage();
    }
  }
  const bool known = options.kind == "trim" || options.kind == "settle" || options.kind == "truncate" || options.kind == "lock";
  if (!known || options.rounds < 1 || options.records < 5000 ||
      (options.kind != "settle" && options.tarvik.empty())) {
    return Usage();
  }
  std::string pattern = options.dir + "/tarvik-race-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "tarvik_race: cannot make a directory in %s: %s\n", options.dir.c_str(), std::strerror(errno));
    return 2;
  }
  const Place place{pattern + "/", pattern + "/users.bin", pattern + "/" + Journal::kFileName};
  std::mt19937 random(options.seed);
  int faulty = 0;
  int gaveUp = 0;
  bool setUp = true;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < options.rounds && setUp; ++round) {
    Faults faults;
    if (options.kind == "trim") faults = TrimRound(options, place, round, gaveUp);
    if (options.kind == "settle") faults = SettleRound(place, random);
    if (options.kind == "truncate") faults = TruncateRound(options, place, random);
    if (options.kind == "lock") faults = LockRound(options, place, round, random);
    for (const std::string& fault : faults) {
      if (fault.starts_with("set-up: ")) setUp = false;
      std::printf("round %d: %s\n", round + 1, fault.c_str());
    }
    faulty += faults.empty() ? 0 : 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const char* name : {"users.bin", "in", "out", "err", "tarvik.journal", "tarvik.journal.checkpoint",
                           "tarvik.journal.lock", "tarvik.journal.trim", "tarvik.journal.checkpoint.new"}) {
    ::unlink((place.dir + name).c_str());
  }
  ::rmdir(pattern.c_str());
  if (!setUp) return 2;
  std::printf("%s: %d rounds of %d records, %d went wrong, %.1f s", options.kind.c_str(), options.rounds,
              options.kind == "settle" ? 8 : options.records, faulty, seconds);
  if (options.kind == "trim") std::printf("; %d imports gave up waiting for the journal's lock", gaveUp);
  std::printf("\n");
  return faulty == 0 ? 0 : 1;
}
