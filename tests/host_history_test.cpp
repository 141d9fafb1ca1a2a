// The host's history of a record over a real journal: every entry of a
// history longer than the host keeps at once given again as asked for, in
// the journal's order newest first, and none once a trim has replaced the
// journal they were read from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_history.h"
#include "host/refusal_line.h"
#include "host/services.h"
#include "journal_support.h"
#include "records/field_codec.h"
#include "store/user_base_file.h"
#include "user_base_support.h"

TEST(HostHistory, EveryEntryOfALongHistoryIsGivenAgainAsAskedFor) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  std::string error;
  std::unique_ptr<FileUserBase> users = FileUserBase::Open(file.path, kUserRecordSize, error);
  ASSERT_NE(users, nullptr) << error;
  users->AttachJournal(journalPath, "screen", 1);
  // 70 saves of record 2, more than the 64 entries kept at once.
  constexpr int kSaves = 70;
  std::vector<std::uint8_t> record(UserBase::kBufferSize);
  for (int k = 0; k < kSaves; ++k) {
    ASSERT_TRUE(users->Read(1, record.data()));
    std::string why;
    ASSERT_TRUE(SetFieldFromText(*FindRecordField("level"), std::to_string(k + 1), record.data(), why)) << why;
    ASSERT_TRUE(users->Write(record.data())) << RefusalLine(users->LastProblem());
  }
  const JournalContents contents = ReadJournalFile(journalPath);
  ASSERT_EQ(contents.entries.size(), static_cast<std::size_t>(kSaves));

  HostHistory history(*users);
  ASSERT_EQ(history.Read(1), kSaves);
  // From the newest to the oldest, then the newest again (long let go),
  // then the oldest again (kept).
  std::vector<int> asked;
  for (int k = 0; k < kSaves; ++k) asked.push_back(k);
  asked.push_back(0);
  asked.push_back(kSaves - 1);
  for (const int k : asked) {
    SCOPED_TRACE(k);
    HistoryEntry entry{};
    ASSERT_TRUE(history.EntryAt(k, &entry));
    const JournalEntry& expected = contents.entries[static_cast<std::size_t>(kSaves - 1 - k)];
    EXPECT_EQ(std::string(entry.id), expected.id);
    EXPECT_EQ(std::string(entry.outcome), "finished");
    ASSERT_EQ(entry.changeCount, 1);
    HistoryChange change{};
    ASSERT_TRUE(history.ChangeAt(k, 0, &change));
    EXPECT_EQ(std::string(change.field), "level");
    EXPECT_EQ(std::string(change.after), std::to_string(kSaves - k));
  }
  HistoryEntry none{};
  EXPECT_FALSE(history.EntryAt(kSaves, &none)) << "past the last";
  EXPECT_FALSE(history.EntryAt(-1, &none));

  // A trim puts a new file in the journal's place: the places read before
  // are of the old one, and no entry is given from them (but those kept).
  Journal::TrimResult trimmed;
  ASSERT_TRUE(Journal::Open(journalPath, error)->Trim("2000-01-01T00:00:00Z", trimmed, error)) << error;
  ASSERT_TRUE(users->Read(1, record.data()));  // a read under the lock finds the new file
  std::string why;
  ASSERT_TRUE(SetFieldFromText(*FindRecordField("level"), "99", record.data(), why)) << why;
  ASSERT_TRUE(users->Write(record.data())) << RefusalLine(users->LastProblem());
  HistoryEntry entry{};
  EXPECT_FALSE(history.EntryAt(3, &entry)) << "of the file before the trim, and not among the last 64 asked for";
  EXPECT_TRUE(history.EntryAt(kSaves - 1, &entry)) << "kept";
  EXPECT_EQ(history.Read(1), kSaves + 1);
  ASSERT_TRUE(history.EntryAt(0, &entry));
  EXPECT_EQ(std::string(entry.id), ReadJournalFile(journalPath).entries.back().id);
}
