// Finding a caller: a text matched, without regard to case (ASCII letters
// and the code page 437 letters with accents), as a substring of any of a
// record's searchable texts. The screen's find and the list command's
// --find match alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/user_record.h"

// The byte with case folded away: upper-case letters to lower case.
std::uint8_t FoldCase(std::uint8_t byte);

// How many places of a record a matcher looks at in one step: as many as
// the processor's widest vectors hold, or fewer (each way finds the same;
// tests hold every way to it).
enum class MatchWidth { widest, bytes32, bytes16, bytes1 };

class RecordMatcher {
 public:
  // needle: code page 437 bytes; an empty needle matches nothing. A width
  // the processor has not is taken as the widest it has.
  explicit RecordMatcher(std::string_view needle, MatchWidth width = MatchWidth::widest);

  // Whether the record, whose bytes start at record (at least
  // kMinimumRecordSize of them), holds the needle in one of its name,
  // alias, city, state, country, three address lines, three phones,
  // forward-to and comment.
  bool Matches(const std::uint8_t* record) const;
  bool Matches(const UserRecord& record) const { return Matches(record.Bytes()); }

 private:
  // Whether the needle is at byte at of the record, inside one searched
  // field's text.
  bool MatchesAt(const std::uint8_t* record, std::size_t at) const;

  std::string folded_;  // the needle, case folded
  // The bytes that fold to the needle's first and second byte (twice the
  // same when only one does).
  std::array<std::array<std::uint8_t, 2>, 2> either_{};
  MatchWidth width_;
};
