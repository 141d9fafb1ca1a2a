// Helpers for the tests that drive the module through the test host: a user
// base that logs (and can fail) what the module asks of it, and ways to
// look at and compare screens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/cp437.h"
#include "host/host.h"
#include "host/screen.h"

// Passes every call on to another user base and logs it; its writes, and
// the reads of one record, can be made to fail (nothing is stored then).
class WatchedUserBase : public UserBase {
 public:
  explicit WatchedUserBase(UserBase& inner) : inner_(inner) {}

  std::int32_t Count() override { return inner_.Count(); }
  bool Read(std::int32_t index, std::uint8_t* buffer) override {
    if (beforeRead) beforeRead(index, reads.size());
    reads.push_back(index);
    if (index == failReadOf) {
      // A failed read that leaves something in the buffer all the same.
      std::memset(buffer, 'G', kBufferSize);
      return false;
    }
    if (lockedByOthers.count(index) != 0) return false;
    return inner_.Read(index, buffer);
  }
  bool ReadAside(std::int32_t index, std::uint8_t* buffer) override {
    asideReads.push_back(index);
    if (index == failReadOf || lockedByOthers.count(index) != 0) return false;
    return inner_.ReadAside(index, buffer);
  }
  bool Write(const std::uint8_t* buffer) override {
    ++writes;
    if (failWrites) return false;
    return inner_.Write(buffer);
  }
  // A run fails as a whole when it holds a record that cannot be read.
  std::int32_t ReadRun(std::int32_t first, std::int32_t maxRecords, std::uint8_t* buffer, std::size_t size,
                       std::size_t& recordSize) override {
    ++runReads;
    const std::int32_t records = inner_.ReadRun(first, maxRecords, buffer, size, recordSize);
    runs.emplace_back(first, records);
    for (std::int32_t k = 0; k < records; ++k) {
      if (first + k == failReadOf || unreadableInRuns.count(first + k) != 0) return -1;
    }
    return records;
  }
  WriteRefusal LastProblem() override {
    return failWrites ? WriteRefusal::Detailed(WriteRefusal::Kind::refused, problem) : inner_.LastProblem();
  }
  UserBaseHistory History(std::int32_t record) override { return inner_.History(record); }
  bool HistoryEntry(const UserBaseHistory& history, std::size_t k, JournalEntry& entry) override {
    return inner_.HistoryEntry(history, k, entry);
  }
  UndoOutcome UndoEntry(const std::string& id) override { return inner_.UndoEntry(id); }

  std::vector<std::int32_t> reads;  // the index of every read, in order
  std::vector<std::int32_t> asideReads;  // the same of the reads aside
  int writes = 0;                   // write attempts, failed ones included
  bool failWrites = false;
  std::string problem;  // why a failed write failed
  std::int32_t failReadOf = -1;  // the index whose reads fail
  std::set<std::int32_t> unreadableInRuns;  // further records no run can read
  // Records another program holds locked: the runs, which take no locks,
  // read them, but no read under a lock can.
  std::set<std::int32_t> lockedByOthers;
  int runReads = 0;                         // run reads, failed ones included
  // The first record and the records read (-1: failed) of every run read.
  std::vector<std::pair<std::int32_t, std::int32_t>> runs;
  // Called before each read with its index and the number of reads so far.
  std::function<void(std::int32_t index, std::size_t readsBefore)> beforeRead;

 private:
  UserBase& inner_;
};

// The code page 437 bytes of a UTF-8 text, so that expected screens can be
// written with their frame characters.
inline std::string Cp437(std::string_view utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t code = lead;
    std::size_t length = 1;
    if (lead >= 0xE0) {
      code = lead & 0x0FU;
      length = 3;
    } else if (lead >= 0xC0) {
      code = lead & 0x1FU;
      length = 2;
    }
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3FU);
    i += length;
    const auto byte = code < 0x80 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(code)) : UnicodeToCp437(code);
    bytes.push_back(static_cast<char>(byte.value_or('?')));
  }
  return bytes;
}

// The cells (column, row) in which two screens differ, glyph or colour.
inline std::vector<std::pair<int, int>> ChangedCells(const Screen& a, const Screen& b) {
  std::vector<std::pair<int, int>> cells;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (!(a.At(column, row) == b.At(column, row))) cells.emplace_back(column, row);
    }
  }
  return cells;
}

inline bool SameCells(const Screen& a, const Screen& b) { return ChangedCells(a, b).empty(); }

// Whether any row of the screen holds text.
inline bool ShowsText(const Screen& screen, std::string_view text) {
  for (int row = 1; row <= kScreenRows; ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// Whether any of the screens holds text.
inline bool AnyShowsText(const std::vector<Screen>& screens, std::string_view text) {
  for (const Screen& screen : screens) {
    if (ShowsText(screen, text)) return true;
  }
  return false;
}

// The first of the screens that shows text, or the number of screens.
inline std::size_t FirstShowing(const std::vector<Screen>& screens, std::string_view text) {
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (ShowsText(screens[i], text)) return i;
  }
  return screens.size();
}

// Colour digits for runs: Runs({{'3', 2}, {'7', 1}}) is "337".
inline std::string Runs(std::initializer_list<std::pair<char, int>> runs) {
  std::string text;
  for (const auto& [colour, count] : runs) text.append(static_cast<std::size_t>(count), colour);
  return text;
}
