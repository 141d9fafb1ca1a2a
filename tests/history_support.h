// Helpers of the history tests: journal lines made by hand, with the times,
// nodes, sources and outcomes a test needs, and the machine's time zone
// set for the test so that local times are the same on every machine.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/base_dir.h"
#include "journal/journal.h"

// Entry id number n, as the journal writes ids.
inline std::string EntryId(unsigned n) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", n);
  return id;
}

// An entry of the journal as a test writes it: no record images (its
// history is read, never settled).
struct WrittenEntry {
  std::string id;
  std::string time = "2026-12-22T20:50:19Z";
  int node = 1;
  std::string source = "screen";
  int record = 2;
  std::vector<JournalChange> changes = {{"city", "Uppsala", "Gnesta"}};
  const char* outcome = "finished";  // nullptr: none yet
  std::string undoes;
};

// The lines the journal holds for the entry of the user base named users,
// and for its outcome.
inline std::string JournalLines(const WrittenEntry& w, const std::string& users) {
  nlohmann::ordered_json changes = nlohmann::ordered_json::array();
  for (const JournalChange& c : w.changes) {
    if (c.secret) {
      changes.push_back({{"field", c.field}, {"changed", true}});
    } else {
      changes.push_back({{"field", c.field}, {"before", c.before}, {"after", c.after}});
    }
  }
  nlohmann::ordered_json entry = {{"entry", w.id},       {"time", w.time},   {"node", w.node},
                                  {"source", w.source},  {"users", users},   {"record", w.record},
                                  {"changes", changes},  {"span", {0, 0}}};
  if (!w.undoes.empty()) entry["undoes"] = w.undoes;
  entry["before"] = "";
  entry["after"] = "";
  std::string text = entry.dump() + "\n";
  if (w.outcome != nullptr) {
    text += nlohmann::ordered_json{{"outcome", w.outcome}, {"entry", w.id}, {"time", w.time}}.dump() + "\n";
  }
  return text;
}

// Helsinki's rules, written out so that no time zone database is needed:
// UTC+2, and UTC+3 from the last Sunday of March to that of October.
inline constexpr char kHelsinki[] = "EET-2EEST,M3.5.0/3,M10.5.0/4";

// Sets TZ for the test and puts it back afterwards.
class LocalTimeZone : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* zone = ::getenv("TZ")) saved_ = zone;
    ::setenv("TZ", kHelsinki, 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};
