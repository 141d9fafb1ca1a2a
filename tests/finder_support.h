// Helpers for the finder's tests: a base of callers named by their number,
// and the record a screen's view shows.
#pragma once

#include <string>
#include <vector>

#include "host/screen.h"
#include "records/user_record.h"
#include "test_host.h"

inline std::string NameOf(int index) { return "Caller " + std::to_string(index); }

// count records, named NameOf(index) and aliased "Alias <index>", none of
// them deleted.
inline std::vector<UserRecord> Callers(int count) {
  std::vector<UserRecord> records;
  for (int i = 0; i < count; ++i) {
    UserRecord record = SampleRecord(i);
    SetText(record.name, NameOf(i));
    SetText(record.alias, "Alias " + std::to_string(i));
    record.setupFlags.Set(0x6U);  // Deleted clear
    records.push_back(record);
  }
  return records;
}

// The record the view shows: its number in the title, -1 for none.
inline int ShownRecord(const Screen& s) {
  const std::string title = Cells(s, 1, 34, 44);
  if (title.rfind("Record ", 0) != 0) return -1;
  return std::stoi(title.substr(7)) - 1;
}

// A row's text without the blanks at its end.
inline std::string TrimmedRow(const Screen& s, int row) {
  std::string text = s.RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
