// Writes a long change journal beside a user base, for the journal
// benchmarks (journal.sh): ENTRIES settled entries over its first RECORDS
// records, then its checkpoint.
//   make_journal USERS JOURNAL ENTRIES RECORDS
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "journal_maker.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_journal USERS JOURNAL ENTRIES RECORDS\n");
    return 2;
  }
  try {
    MakeJournal(argv[1], argv[2], std::strtol(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "make_journal: %s\n", failure.what());
    return 1;
  }
  return 0;
}
