// A long change journal for the benchmarks: entries settled long ago of a
// user base's records, each a one-field change of a city, as a year of
// nightly imports leaves them, and the checkpoint a start leaves after.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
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
  const std::string name = RealPathOf(users);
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
