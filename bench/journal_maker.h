// A long change journal for the benchmarks: entries settled long ago of a
// user base's records, each a one-field change of a city, as a year of
// nightly imports leaves them, and the checkpoint a start leaves after.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "records/field_codec.h"
#include "records/user_record.h"

inline std::string RealPathOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) throw std::runtime_error("no such file: " + path);
  return resolved;
}

// Where the made-th entry of a made journal goes: its record and batch.
struct MadeEntryPlace {
  std::int32_t record;
  std::string batch;
};
using MadeEntryPlacer = std::function<MadeEntryPlace(long made)>;

// Appends entries settled entries over records 1 to records of the base at
// users to the journal at journalPath, in groups of a thousand, each entry
// where place says (by default one batch, the records in turn).
inline void MakeJournal(const std::string& users, const std::string& journalPath, long entries, long records,
                        const MadeEntryPlacer& place = nullptr) {
  std::string error;
  auto journal = Journal::Open(journalPath, error);
  if (!journal) throw std::runtime_error(error);
  const RecordField& city = *FindRecordField("city");
  const std::string name = JournalBaseName(RealPathOf(users));  // as the base names its entries
  std::vector<JournalEntry> batch;
  for (long made = 0; made < entries;) {
    batch.clear();
    for (int i = 0; i < 1000 && made < entries; ++i, ++made) {
      JournalEntry entry;
      const MadeEntryPlace at =
          place ? place(made) : MadeEntryPlace{static_cast<std::int32_t>(made % records + 1), "00000000000000ab"};
      entry.batch = at.batch;
      entry.node = 1;
      entry.source = "import";
      entry.users = name;
      entry.record = at.record;
      entry.spanOffset = city.offset;
      entry.spanLength = city.size;
      entry.spanBefore.assign(city.size, 0);
      entry.spanAfter.assign(city.size, 0);
      const std::string before = "Uppsala";
      const std::string after = "Gnesta " + std::to_string(made % 1000);
      std::copy(before.begin(), before.end(), entry.spanBefore.begin());
      std::copy(after.begin(), after.end(), entry.spanAfter.begin());
      entry.checkBefore = static_cast<std::uint64_t>(made) * 2654435761U;
      entry.checkAfter = entry.checkBefore + 1;
      entry.changes = {{"city", before, after}};
      batch.push_back(std::move(entry));
    }
    if (!journal->AppendEntries(batch, error)) throw std::runtime_error(error);
    std::vector<std::string> ids;
    for (const JournalEntry& entry : batch) ids.push_back(entry.id);
    if (!journal->MarkAll(ids, JournalOutcome::finished, error)) throw std::runtime_error(error);
  }
  journal->WriteCheckpoint();
}

// The entries of records 1 to 4 in a journal of entries entries over
// records records: 10, 1,000, 25,000 and 100,000 of them, each record's
// spread evenly through the journal and in a batch of its own
// (00000000000000c1 to 00000000000000c4); the others go over records 5 on
// in turn, in batch 00000000000000ab. entries is at least 252,020.
constexpr long kHotEntries[] = {10, 1000, 25000, 100000};
inline MadeEntryPlacer HotPlacer(long entries, long records) {
  // Which hot record each entry is of (0: none), each placed evenly and
  // moved on to the next free place when another took it.
  auto hot = std::make_shared<std::vector<std::int8_t>>(static_cast<std::size_t>(entries), 0);
  for (int k = 0; k < 4; ++k) {
    for (long j = 0; j < kHotEntries[k]; ++j) {
      auto at = static_cast<std::size_t>(j * entries / kHotEntries[k] + k);
      while ((*hot)[at % hot->size()] != 0) ++at;
      (*hot)[at % hot->size()] = static_cast<std::int8_t>(k + 1);
    }
  }
  auto cold = std::make_shared<long>(0);
  return [hot, cold, records](long made) {
    const int k = (*hot)[static_cast<std::size_t>(made)];
    if (k != 0) return MadeEntryPlace{k, "00000000000000c" + std::to_string(k)};
    return MadeEntryPlace{static_cast<std::int32_t>(5 + (*cold)++ % (records - 4)), "00000000000000ab"};
  };
}
