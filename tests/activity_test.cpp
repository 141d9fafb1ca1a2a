// The node's activity file, written at start-up before any record is read.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "frame/activity.h"
#include "host/services.h"
#include "module_support.h"
#include "test_host.h"

namespace {

// The file is compared byte for byte with these 19 bytes, so a line end or a closing zero byte
// after the text would fail.
const std::vector<std::uint8_t> kActivity = {'U', 's', 'i', 'n', 'g', ' ', 'T', 'a', 'r', 'v',
                                             'i', 'k', ' ', 'v', '0', '.', '1', 0xE1, '1'};

// A directory that cannot be opened gives an empty set, the same as an empty one. The set keeps
// comparisons independent of the order in which readdir() returns the names.
std::set<std::string> FilesIn(const std::string& path) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}

TEST(Activity, WrittenBeforeTheFirstReadAndLeftAtExit) {
  TestHost t({SampleRecord(0)}, kUserRecordSize, 7);
  const std::string path = t.dir.path() + "USERDOES.7";
  WatchedUserBase users(*t.users);
  std::vector<std::uint8_t> atFirstRead;
  users.beforeRead = [&](std::int32_t, std::size_t readsBefore) {
    // Only the first read looks at the file. If no read happens, atFirstRead stays empty and the
    // comparison below fails.
    if (readsBefore == 0) atFirstRead = ReadFileBytes(path);
  };
  t.Rebuild(&users);
  t.keys.Type("\x1B");
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(atFirstRead, kActivity);
  EXPECT_EQ(ReadFileBytes(path), kActivity);
}

TEST(Activity, LongerOldContentIsReplaced) {
  TestHost t({SampleRecord(0)}, kUserRecordSize, 7);
  const std::string path = t.dir.path() + "USERDOES.7";
  // The old text has 51 bytes against the 19 new ones; writing over it without truncating would
  // leave 32 old bytes at the end.
  const std::string old = "Reading messages in the Amiga echo, area 12 of 40\r\n";
  WriteFileBytes(path, std::vector<std::uint8_t>(old.begin(), old.end()));
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_EQ(ReadFileBytes(path), kActivity);
}

TEST(Activity, NodeNumberInThePath) {
  // The number goes in without padding or clipping: 1000 gives USERDOES.1000. Comparing the whole
  // directory listing also catches a second file under a shortened number.
  for (int node : {0, 7, 999, 1000, 65535}) {
    SCOPED_TRACE(testing::Message() << "node " << node);
    TestHost t({SampleRecord(0)}, kUserRecordSize, node);
    EXPECT_EQ(t.Run(), kScriptEnded);
    const std::string name = "USERDOES." + std::to_string(node);
    EXPECT_EQ(FilesIn(t.dir.path()), (std::set<std::string>{"users.bin", name}));
    EXPECT_EQ(ReadFileBytes(t.dir.path() + name), kActivity);
  }
}

// The system path is a prefix: nothing is put between it and the name.
TEST(Activity, SystemPathIsUsedAsPrefix) {
  // "sys/" leads into a directory, while "node-" only lengthens the file name, to node-USERDOES.3.
  for (const std::string prefix : {"sys/", "node-"}) {
    SCOPED_TRACE(prefix);
    TestHost t({SampleRecord(0)}, kUserRecordSize, 3);
    ASSERT_EQ(::mkdir((t.dir.path() + "sys").c_str(), 0755), 0);
    t.settings.systemPath = t.dir.path() + prefix;
    t.Rebuild();
    EXPECT_EQ(t.Run(), kScriptEnded);
    EXPECT_EQ(ReadFileBytes(t.dir.path() + prefix + "USERDOES.3"), kActivity);
    EXPECT_FALSE(FileExists(t.dir.path() + "USERDOES.3"));
  }
}

// A file that cannot be created is no reason to stop: the view comes up.
TEST(Activity, UncreatableFileIsSilent) {
  TestHost t({SampleRecord(0)}, kUserRecordSize, 3);
  // This directory is never made, so the file cannot be created in it; the listing below shows
  // that the run did not make the directory either.
  t.settings.systemPath = t.dir.path() + "missing/";
  t.Rebuild();
  t.keys.Type("\x1B");
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(FilesIn(t.dir.path()), (std::set<std::string>{"users.bin"}));
  EXPECT_EQ(Cells(t.display.snapshots.front(), 1, 34, 44), "Record 0001");
}

// An empty text removes the file; with no file there is nothing to remove.
TEST(Activity, EmptyTextDeletesTheFile) {
  TestHost t({SampleRecord(0)}, kUserRecordSize, 5);
  const std::string path = t.dir.path() + "USERDOES.5";
  WriteFileBytes(path, kActivity);
  // WriteActivity() is called directly here, without Run(), so the host is installed by hand and
  // taken out again before t is destroyed.
  InstallHost(t.host.get());
  WriteActivity("");
  EXPECT_FALSE(FileExists(path));
  WriteActivity("");
  EXPECT_FALSE(FileExists(path));
  InstallHost(nullptr);
  EXPECT_EQ(FilesIn(t.dir.path()), (std::set<std::string>{"users.bin"}));
}

}  // namespace
