// Conditions on user records, as a sysop writes them after --where (and in
// the user list's filter): which records a command acts on.
//
//   level >= 100 and not deleted
//   city = "Tampere" or city ~ tamp
//   sex = FEMALE and accessFlags has C
//   expirationDate < 2027-02-01 or record > 1000
//
// A comparison (=, !=, <, <=, >, >=) takes any field by its name (as
// `tarvik fields` lists them) and a value in the field's text form, quoted
// as CSV quotes ("O""Brien") or bare when it holds no blank, parenthesis,
// quote or comparison sign: numbers compare as numbers, choice words (sex,
// dateFormat, logLevel) in any case as their values, texts without regard
// to case as the find folds them, dates as days of the calendar (a date
// that is none, 00/00/00, is only ever = none, and no ordering holds for
// it). FIELD ~
// TEXT holds when the text occurs in the field (folded as the find folds;
// `any ~ TEXT` in any field the find searches); FIELD has FLAG tests one
// access flag (a letter A-Z or digit 1-6) or setup flag (by name);
// `deleted` alone is `setupFlags has deleted`; `record` is the record's
// number. Conditions join with and, or, not and parentheses; keywords in
// any case.
//
// An expression is only ever read as this language: its values are data,
// never run or passed on as anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/date_text.h"

// Why an expression is no condition: where (the 1-based column, in
// characters, of the token that is wrong, or one past the last character
// when the expression ends too soon) and what was expected there ("a value
// after '>='").
struct ConditionProblem {
  std::size_t column = 0;
  std::string expected;

  // "column 10: a value after '>='"
  std::string Text() const;
};

struct ConditionProgram;

class Condition {
 public:
  // How deep parentheses and `not` may nest.
  static constexpr int kDeepest = 64;

  // Reads text (UTF-8) as a condition; nullopt with problem set when it is
  // none (an empty or blank text is none either). Dates are read in the
  // forms import takes (YYYY-MM-DD, DD/MM/YY; none or 00/00/00 for no
  // date), a two-digit year, given or stored, in the century export
  // --dates iso gives it as of today.
  static std::optional<Condition> Parse(std::string_view text, const CalendarDay& today,
                                        ConditionProblem& problem);

  // Whether the record (at least kMinimumRecordSize bytes; its record
  // number is index + 1) meets the condition.
  bool Matches(const std::uint8_t* record, std::int32_t index) const;

  // The expression as it was given.
  const std::string& text() const;

 private:
  explicit Condition(std::shared_ptr<const ConditionProgram> program) : program_(std::move(program)) {}

  std::shared_ptr<const ConditionProgram> program_;
};
