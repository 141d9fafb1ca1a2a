#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "cli/demo_base.h"

// The demo base is what `make run` shows and what the benchmarks browse:
// forty-odd distinct callers, and one record of each edge the record view
// has.
TEST(DemoBase, PlausibleCallersAndTheViewsEdges) {
  const std::vector<UserRecord> base = DemoUserBase();
  EXPECT_GE(base.size(), 35U);
  EXPECT_LE(base.size(), 50U);
  bool longName = false, oddSex = false, lowerZ = false, allFlags = false;
  std::set<std::string> names;
  for (const UserRecord& r : base) {
    EXPECT_TRUE(names.insert(r.name).second) << "twice: " << r.name;
    EXPECT_GT(std::strlen(r.voicePhone), 8U) << r.name;
    longName |= std::strlen(r.name) > 32;
    oddSex |= r.sex > 2;
    lowerZ |= r.defaultProtocol == 'z';
    allFlags |= r.accessFlags.Get() == 0xFFFFFFFFU;
  }
  EXPECT_TRUE(longName);
  EXPECT_TRUE(oddSex);
  EXPECT_TRUE(lowerZ);
  EXPECT_TRUE(allFlags);
  // The same base on every call.
  const std::vector<UserRecord> again = DemoUserBase();
  ASSERT_EQ(again.size(), base.size());
  for (std::size_t i = 0; i < base.size(); ++i) {
    EXPECT_EQ(std::memcmp(again[i].Bytes(), base[i].Bytes(), kUserRecordSize), 0) << i;
  }
}

// The generated base the benchmarks search: the same record for the same
// index, texts that vary as a real base's do, and every text terminated
// within its field.
TEST(DemoBase, GeneratedCallersVaryAndRepeat) {
  std::set<std::string> names, aliases, cities;
  for (std::size_t i = 0; i < 2000; ++i) {
    const UserRecord r = GeneratedCaller(i);
    const UserRecord again = GeneratedCaller(i);
    ASSERT_EQ(std::memcmp(r.Bytes(), again.Bytes(), kUserRecordSize), 0) << i;
    EXPECT_LT(strnlen(r.name, sizeof r.name), sizeof r.name) << i;
    EXPECT_LT(strnlen(r.alias, sizeof r.alias), sizeof r.alias) << i;
    EXPECT_GT(std::strlen(r.name), 3U) << i;
    names.insert(r.name);
    aliases.insert(r.alias);
    cities.insert(r.city);
  }
  EXPECT_GT(names.size(), 500U);
  EXPECT_GT(aliases.size(), 1000U);
  EXPECT_GT(cities.size(), 20U);
}
