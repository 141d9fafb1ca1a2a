#include <gtest/gtest.h>

#include <cstring>

#include "cli/demo_base.h"

namespace {

template <std::size_t N>
bool Terminated(const char (&field)[N]) {
  return std::memchr(field, 0, N) != nullptr;
}

}  // namespace

// The demo base is what `make run` shows and what the benchmarks browse:
// forty-odd callers, every text terminated inside its field, and one record
// of each edge the record view has.
TEST(DemoBase, PlausibleCallersAndTheViewsEdges) {
  const std::vector<UserRecord> base = DemoUserBase();
  EXPECT_GE(base.size(), 35U);
  EXPECT_LE(base.size(), 50U);
  bool longName = false, oddSex = false, lowerZ = false, allFlags = false;
  for (const UserRecord& r : base) {
    EXPECT_TRUE(Terminated(r.name) && Terminated(r.alias) && Terminated(r.password) && Terminated(r.city) &&
                Terminated(r.state) && Terminated(r.country) && Terminated(r.address1) &&
                Terminated(r.address2) && Terminated(r.address3) && Terminated(r.comment) &&
                Terminated(r.forwardTo) && Terminated(r.voicePhone) && Terminated(r.dataPhone) &&
                Terminated(r.faxPhone) && Terminated(r.language))
        << r.name;
    EXPECT_GT(std::strlen(r.name), 0U);
    EXPECT_GT(std::strlen(r.voicePhone), 0U) << r.name;
    EXPECT_LE(r.setupFlags.Get(), 0x1FFFFFU) << r.name;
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
