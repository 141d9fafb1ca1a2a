// The journal's readers over any bytes: a journal someone else may have
// written to, cut by a crash, or damaged. Every reader gives what the
// others give (the entries a read from the start finds, newest first from
// the end, alike), and none fails on what it meets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "journal/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = FuzzDirectory() + "/" + Journal::kFileName;
  ::unlink((path + ".checkpoint").c_str());
  WriteFuzzFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  std::string error;
  auto journal = Journal::OpenToRead(path, error);
  Check(journal != nullptr);
  const JournalContents forward = journal->Read();
  const JournalContents unsettled = journal->ReadUnsettled();
  for (const JournalEntry& entry : unsettled.entries) Check(entry.outcome == JournalOutcome::none);
  // Two lines that start as entries of one id, which only a forged or
  // damaged journal holds, are told apart by neither reader: a read from the
  // start keeps the first, one from the end the last, of whatever base.
  std::set<std::string_view> ids;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kEntryStart = "{\"entry\":\"";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with(kEntryStart) && !ids.insert(line.substr(kEntryStart.size(), 16)).second) return 0;
    at = end + 1;
  }
  // Newest first, the entries of one base as a read from the start gives
  // them, reversed, with the same outcomes.
  for (const char* users : {"/u", "/elsewhere/users.bin"}) {
    std::vector<const JournalEntry*> expected;
    for (auto e = forward.entries.rbegin(); e != forward.entries.rend(); ++e) {
      if (e->users == users) expected.push_back(&*e);
    }
    HistoryRead read;
    std::vector<JournalEntry> got;
    journal->ReadNewestFirst(
        HistoryFilter{users, 0, "", ""}, [&](JournalEntry& entry) { return got.push_back(entry), true; }, read, 61);
    Check(got.size() == expected.size());
    for (std::size_t at = 0; at < got.size(); ++at) {
      Check(expected[at]->id == got[at].id && expected[at]->outcome == got[at].outcome);
    }
    // One record's, found by its text: every one it gives is of the base and
    // the record, in the same order.
    HistoryRead one;
    std::size_t last = 0;
    journal->ReadNewestFirst(
        HistoryFilter{users, 1, "", ""},
        [&](JournalEntry& entry) {
          Check(entry.users == users && entry.record == 1);
          while (last < expected.size() && expected[last]->id != entry.id) ++last;
          Check(last < expected.size());
          ++last;
          return true;
        },
        one, 61);
  }
  return 0;
}
