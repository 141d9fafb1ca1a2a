// The change journal's costs: a save with its journal entry against the
// same save without one, in the same run and directory; and the settling
// every start does, on a journal of many settled entries (the journal is
// never trimmed, so this is what a long-kept journal costs each start).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/refusal_line.h"
#include "bench_host.h"
#include "journal/journal.h"

namespace {

// Saves record 2 of the demo base again and again, its city changed each
// time, with or without the journal.
void SaveRecord(benchmark::State& state, bool journalled) {
  bench::UserBaseDir dir(DemoUserBase());
  const std::string journalPath = dir.path + Journal::kFileName;
  std::string error;
  auto users = FileUserBase::Open(dir.usersPath, kUserRecordSize, error);
  if (!users) throw std::runtime_error(error);
  if (journalled) users->AttachJournal(journalPath, "screen", 1);
  std::vector<std::uint8_t> buffer(UserBase::kBufferSize);
  UserRecord* record = reinterpret_cast<UserRecord*>(buffer.data());
  unsigned k = 0;
  for (auto _ : state) {
    if (!users->Read(1, buffer.data())) throw std::runtime_error("cannot read");
    std::snprintf(record->city, sizeof record->city, "Town %u", k++);
    if (!users->Write(buffer.data())) throw std::runtime_error(RefusalLine(users->LastProblem()));
  }
  users.reset();
  ::unlink(journalPath.c_str());
}

void BM_SaveWithoutJournal(benchmark::State& state) { SaveRecord(state, false); }
void BM_SaveWithJournal(benchmark::State& state) { SaveRecord(state, true); }

// A journal of entries settled long ago: each a save of one field of a
// 1331-byte record with its outcome, the ids made unique.
void WriteSettledJournal(const std::string& path, const std::string& users, std::int64_t entries) {
  const std::string scratch = path + ".one";
  std::string error;
  JournalEntry entry;
  entry.source = "screen";
  entry.users = users;
  entry.record = 2;
  const UserRecord second = DemoUserBase()[1];
  entry.before = std::vector<std::uint8_t>(second.Bytes(), second.Bytes() + kUserRecordSize);
  entry.after = entry.before;
  entry.after[150] ^= 1;
  entry.spanOffset = 150;
  entry.spanLength = 1;
  entry.changes = {{"city", "Uppsala", "Vppsala"}};
  {
    auto journal = Journal::Open(scratch, error);
    if (!journal || !journal->Append(entry, error) || !journal->Mark(entry.id, JournalOutcome::finished, error)) {
      throw std::runtime_error(error);
    }
  }
  std::string lines;
  {
    std::FILE* in = std::fopen(scratch.c_str(), "rb");
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) lines.append(chunk, n);
    std::fclose(in);
    ::unlink(scratch.c_str());
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  for (std::int64_t i = 0; i < entries; ++i) {
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(i));
    std::string copy = lines;
    for (std::size_t at = 0; (at = copy.find(entry.id, at)) != std::string::npos;) copy.replace(at, 16, id);
    std::fwrite(copy.data(), 1, copy.size(), out);
  }
  std::fclose(out);
  ::chmod(path.c_str(), 0600);
}

void BM_SettleAtStart(benchmark::State& state) {
  bench::UserBaseDir dir(DemoUserBase());
  const std::string journalPath = dir.path + Journal::kFileName;
  WriteSettledJournal(journalPath, dir.usersPath, state.range(0));
  for (auto _ : state) {
    std::string error;
    auto users = FileUserBase::Open(dir.usersPath, kUserRecordSize, error);
    const std::vector<std::string> lines = users->AttachJournal(journalPath, "screen", 1);
    if (!lines.empty()) throw std::runtime_error(lines.front());
  }
  struct stat st {};
  ::stat(journalPath.c_str(), &st);
  state.counters["journal MiB"] = static_cast<double>(st.st_size) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * st.st_size);
  ::unlink(journalPath.c_str());
}

}  // namespace

BENCHMARK(BM_SaveWithoutJournal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveWithJournal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettleAtStart)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
