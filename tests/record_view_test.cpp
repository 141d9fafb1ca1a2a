#include <gtest/gtest.h>

#include "test_host.h"

TEST(RecordView, SmokeFirstScreen) {
  TestHost t({SampleRecord(0), SampleRecord(1)});
  EXPECT_EQ(t.Run(), kScriptEnded);
  const Screen& s = t.display.snapshots.back();
  for (int row = 1; row <= 23; ++row) std::printf("%s|\n", s.RowText(row).c_str());
  for (int row = 1; row <= 23; ++row) std::printf("%s|\n", Colours(s, row, 1, 80).c_str());
}
