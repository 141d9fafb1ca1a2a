// The table of outcomes a read newest first keeps until their entries
// come: what it keeps, takes out and lets go, against a plain map, through
// the collisions of a full table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "journal/outcome_table.h"

namespace {

std::string TimeOf(std::uint64_t key, std::size_t length) {
  std::string time = std::to_string(key);
  time.resize(length, 'Z');
  return time;
}

}  // namespace

TEST(OutcomeTable, KeepsAndTakesOutWhatAMapWould) {
  OutcomeTable table;
  std::map<std::uint64_t, std::pair<std::uint64_t, std::string>> model;
  // Keys of few bits, so that many share a home; times of 20 to 23
  // characters (22 fit in place, longer ones are kept aside).
  std::uint64_t state = 12345;
  for (std::uint64_t order = 0; order < 20000; ++order) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::uint64_t key = (state >> 33) % 3000;
    if ((state >> 20) % 3 != 0) {
      const std::string time = TimeOf(key, 20 + (state >> 40) % 4);
      const bool kept = table.Insert(key, JournalOutcome::finished, order, time);
      EXPECT_EQ(kept, model.emplace(key, std::make_pair(order, time)).second) << "the first met stands";
    } else {
      OutcomeTable::Kept kept{};
      std::string time;
      const auto found = model.find(key);
      EXPECT_EQ(table.Holds(key), found != model.end());
      ASSERT_EQ(table.Take(key, &kept, &time), found != model.end()) << key;
      if (found != model.end()) {
        EXPECT_EQ(kept.order, found->second.first);
        EXPECT_EQ(kept.outcome, JournalOutcome::finished);
        EXPECT_EQ(time, found->second.second);
        model.erase(found);
      }
      EXPECT_FALSE(table.Holds(key));
    }
    ASSERT_EQ(table.size(), model.size());
  }
  for (const auto& [key, kept] : model) {
    std::string time;
    ASSERT_TRUE(table.Take(key, nullptr, &time)) << key;
    EXPECT_EQ(time, kept.second);
  }
  EXPECT_EQ(table.size(), 0u);
}

TEST(OutcomeTable, LettingGoKeepsTheHalfMetLast) {
  OutcomeTable table;
  for (std::uint64_t order = 0; order < 100; ++order) {
    ASSERT_TRUE(table.Insert(1000 - order, JournalOutcome::failed, order, TimeOf(order, order % 2 == 0 ? 20 : 30)));
  }
  table.LetOldestHalfGo();
  EXPECT_EQ(table.size(), 50u);
  for (std::uint64_t order = 0; order < 100; ++order) {
    std::string time;
    EXPECT_EQ(table.Take(1000 - order, nullptr, &time), order >= 50) << order;
    if (order >= 50) {
      EXPECT_EQ(time, TimeOf(order, order % 2 == 0 ? 20 : 30));
    }
  }
}
