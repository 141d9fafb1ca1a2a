// Writes a long change journal beside a user base in which a few records
// and batches have many entries, for the history benchmark
// (journal_paths.sh): ENTRIES settled entries, of which record 1 has 10,
// record 2 1,000, record 3 25,000 and record 4 100,000 (see HotPlacer in
// journal_maker.h). Then the checkpoint.
//   make_hot_journal USERS JOURNAL ENTRIES RECORDS
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "journal_maker.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_hot_journal USERS JOURNAL ENTRIES RECORDS\n");
    return 2;
  }
  const long entries = std::strtol(argv[3], nullptr, 10);
  const long records = std::strtol(argv[4], nullptr, 10);
  if (entries < 2 * (10 + 1000 + 25000 + 100000) || records < 5) {
    std::fprintf(stderr, "make_hot_journal: ENTRIES must be at least 252,020 and RECORDS at least 5\n");
    return 2;
  }
  const MadeEntryPlacer place = HotPlacer(entries, records);
  try {
    MakeJournal(argv[1], argv[2], entries, records, place);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "make_hot_journal: %s\n", failure.what());
    return 1;
  }
  return 0;
}
