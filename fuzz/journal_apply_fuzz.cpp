// The journal's writers over any bytes: a journal someone else may have
// damaged or forged, beside the demo base, settled as a start settles it
// and then each of its entries and batches undone, as `tarvik undo` does,
// and the journal trimmed.
// Nothing may fail on what it meets, the base keeps its size, and a record
// that no entry names is never touched.
//
// The input is the journal's text, with "/u" standing for the base's own
// path wherever it is quoted (so that the entries are of this base).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/demo_base.h"
#include "fuzz_files.h"
#include "journal/journal.h"

namespace {

const std::string& DemoBytes() {
  static const std::string bytes = [] {
    std::string all;
    for (const UserRecord& record : DemoUserBase()) {
      all.append(reinterpret_cast<const char*>(record.Bytes()), kUserRecordSize);
    }
    return all;
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256 * 1024) return 0;
  const std::string users = FuzzDirectory() + "/users.bin";
  const std::string journalPath = FuzzDirectory() + "/" + Journal::kFileName;
  ::unlink((journalPath + ".checkpoint").c_str());
  WriteFuzzFile(users, DemoBytes());
  std::string journal(reinterpret_cast<const char*>(data), size);
  const std::string quoted = "\"" + users + "\"";
  for (std::size_t at = 0; (at = journal.find("\"/u\"", at)) != std::string::npos; at += quoted.size()) {
    journal.replace(at, 4, quoted);
  }
  WriteFuzzFile(journalPath, journal);
  std::string error;

  // The records that the journal's entry lines name, as its readers take
  // them: every other one stays as it was. (Each line is looked at, the
  // second of an id too: a read that keeps only some entries, as an undo
  // of a batch does, may take the second when the first is not kept.)
  std::set<std::int32_t> named;
  {
    auto reader = Journal::OpenToRead(journalPath, error);
    Check(reader != nullptr);
    reader->Read([&](JournalEntry& entry) { return named.insert(entry.record), false; });
  }

  FuzzCalls ops;
  auto base = FileUserBase::Open(users, kUserRecordSize, error, ops);
  Check(base != nullptr);
  base->AttachJournal(journalPath, "screen", 1);
  std::vector<std::string> ids;
  if (Journal* attached = base->journal(); attached != nullptr) {
    for (const JournalEntry& entry : attached->Read().entries) {
      ids.push_back(entry.id);
      if (!entry.batch.empty()) ids.push_back(entry.batch);
    }
  }
  for (const std::string& id : ids) {
    const UndoOutcome undo = base->UndoEntry(id);
    if (!undo.known) base->UndoBatch(id);
  }
  // A trim of what is settled by the time the entries are of, and a read
  // of what it leaves.
  if (Journal* attached = base->journal(); attached != nullptr) {
    Journal::TrimResult trimmed;
    attached->Trim("2026-12-25T13:35:32Z", trimmed, error);
    attached->Read();
  }
  base.reset();

  const std::string after = ReadFuzzFile(users);
  Check(after.size() == DemoBytes().size());
  for (std::size_t index = 0; index * kUserRecordSize < after.size(); ++index) {
    if (named.count(static_cast<std::int32_t>(index + 1)) != 0) continue;
    Check(std::memcmp(after.data() + index * kUserRecordSize, DemoBytes().data() + index * kUserRecordSize,
                      kUserRecordSize) == 0);
  }
  return 0;
}
