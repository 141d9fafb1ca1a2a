// Numbers as a script or a spreadsheet writes them: a decimal integer as
// a number field takes it, and the shapes a spreadsheet gives a number
// (decimals, thousands separators, an exponent) told apart, so that a
// refusal can say what happened to the column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A decimal integer, optionally negative; nullopt if text is not one or is
// far out of any field's range.
std::optional<std::int64_t> DecimalInteger(std::string_view text);

// Whether text is a number in the exponent form a spreadsheet shows a long
// number in: 3.58E+11, 3,58E+11, 1E-05 (the sign after the E always given).
bool InExponentForm(std::string_view text);

// For a value that is no whole number: a hint ("; it looks like a
// spreadsheet number: ...") when it is one as a spreadsheet shows it
// (100.0, 1,000, 1.0E+2), else nothing.
std::string SpreadsheetNumberHint(std::string_view value);
// The hint itself, for a number known to be whole but given with decimals.
inline constexpr std::string_view kWholeNumberHint =
    "; it looks like a spreadsheet number: format the column as a number without decimals or thousands "
    "separators";
