// Writes a long change journal beside a user base in which a few records
// and batches have many entries, for the history benchmark
// (journal_paths.sh): ENTRIES settled entries, of which record 1 has 10,
// record 2 1,000, record 3 25,000 and record 4 100,000, each record's
// entries spread evenly through the journal and in a batch of their own
// (00000000000000c1 to 00000000000000c4); the others go over records 5 to
// RECORDS in turn, in batch 00000000000000ab. Then the checkpoint.
//   make_hot_journal USERS JOURNAL ENTRIES RECORDS
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "journal_maker.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_hot_journal USERS JOURNAL ENTRIES RECORDS\n");
    return 2;
  }
  const long entries = std::strtol(argv[3], nullptr, 10);
  const long records = std::strtol(argv[4], nullptr, 10);
  constexpr long kHot[] = {10, 1000, 25000, 100000};
  if (entries < 2 * (10 + 1000 + 25000 + 100000) || records < 5) {
    std::fprintf(stderr, "make_hot_journal: ENTRIES must be at least 252,020 and RECORDS at least 5\n");
    return 2;
  }
  // Which hot record each entry is of (0: none), each placed evenly and
  // moved on to the next free place when another took it.
  std::vector<std::int8_t> hot(static_cast<std::size_t>(entries), 0);
  for (int k = 0; k < 4; ++k) {
    for (long j = 0; j < kHot[k]; ++j) {
      auto at = static_cast<std::size_t>(j * entries / kHot[k] + k);
      while (hot[at % hot.size()] != 0) ++at;
      hot[at % hot.size()] = static_cast<std::int8_t>(k + 1);
    }
  }
  long cold = 0;
  const MadeEntryPlacer place = [&](long made) {
    const int k = hot[static_cast<std::size_t>(made)];
    if (k != 0) return MadeEntryPlace{k, "00000000000000c" + std::to_string(k)};
    return MadeEntryPlace{static_cast<std::int32_t>(5 + cold++ % (records - 4)), "00000000000000ab"};
  };
  try {
    MakeJournal(argv[1], argv[2], entries, records, place);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "make_hot_journal: %s\n", failure.what());
    return 1;
  }
  return 0;
}
