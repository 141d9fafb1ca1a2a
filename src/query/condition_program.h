// How a condition is kept once read: a tree of tests of a record and of
// joinings of tests, for the parser that makes it and the matcher that
// runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "query/condition.h"
#include "records/record_fields.h"
#include "records/record_match.h"

enum class Comparison { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };

struct ConditionNode {
  enum class Kind {
    all,           // every one of children
    either,        // one of children at least
    negation,      // not children[0]
    number,        // the field's number (the record's own for no field) compared with number
    text,          // the field's text, folded, compared with folded
    textContains,  // folded occurs in the field's text (in its text form for a field that is no text)
    anyContains,   // matchers[matcher] matches the record
    flagsEqual,    // the field's flags under mask are (or are not, for notEqual) bits
    hasFlag,       // the field's flags hold bits
    date,          // the field's date (in century) compared with day, or with none
  };
  Kind kind = Kind::all;
  std::vector<std::size_t> children;
  const RecordField* field = nullptr;  // nullptr: the record's number
  Comparison comparison = Comparison::equal;
  std::int64_t number = 0;
  std::string folded;  // code page 437 bytes, case folded
  std::uint32_t mask = 0;
  std::uint32_t bits = 0;
  std::size_t matcher = 0;
  DateCentury century = DateCentury::twentyFirst;
  bool none = false;
  CalendarDay day;
};

struct ConditionProgram {
  std::string text;
  CalendarDay today;  // what the century of a birth date is judged by
  std::vector<ConditionNode> nodes;  // children before their parents: the root is the last
  std::vector<RecordMatcher> matchers;
};

// Whether node (of program) holds for the record.
bool NodeMatches(const ConditionProgram& program, std::size_t node, const std::uint8_t* record, std::int32_t index);
