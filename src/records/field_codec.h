// The record's fields as values a script reads and writes: every field the
// editor knows, by its name, decoded to a text (CSV, the command line, the
// change journal) or to a JSON value, and encoded back into a record image.
// Encoding refuses what the field cannot hold, and says why; it never
// writes outside the field's bytes.
//
// Forms, the same in text and in JSON unless said otherwise:
// - texts: code page 437 decoded to UTF-8 (a field of N bytes holds N - 1
//   characters and the terminator; the bytes behind the terminator are
//   kept when a text is written); a number in a spreadsheet's exponent
//   form (3.58E+11, a phone number a spreadsheet took for a number) is
//   refused;
// - numbers: decimal, in their stored width (JSON numbers);
// - dates: "DD/MM/YY", in stored order (a byte over 99 shows with its three
//   digits and can be kept, but not written); written only as a real
//   calendar date, or 00/00/00 for none, and taken in the forms of
//   date_text.h too (YYYY-MM-DD, four-digit years, another order);
// - sex, dateFormat, logLevel: the texts the record view shows, without
//   their padding: "UNKNOWN", "MALE", "FEMALE"; "MM/DD/YY", "YY/DD/MM",
//   "DD/MM/YY"; "FRIEND", "NORMAL", "SUSPICIOUS", "DANGEROUS" (any case on
//   input); a value out of the set as its number;
// - defaultProtocol: a letter as itself, any other byte as its number;
// - access flag sets: 32 characters, the flag's letter when set, "-" when
//   clear;
// - setupFlags: the key names of the flags set, joined by "," (a JSON array
//   of them); bits 21 to 31 are kept as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/date_text.h"
#include "records/record_fields.h"

// The field's value in the record image (at least kMinimumRecordSize bytes).
std::string FieldText(const RecordField& field, const std::uint8_t* record);
// The same into out (replacing what it held), for loops that keep one
// string.
void FieldTextTo(const RecordField& field, const std::uint8_t* record, std::string& out);
// The same appended to out.
void AppendFieldText(const RecordField& field, const std::uint8_t* record, std::string& out);
nlohmann::json FieldJson(const RecordField& field, const std::uint8_t* record);
// The same into value, reusing the storage it holds.
void FieldJsonTo(const RecordField& field, const std::uint8_t* record, nlohmann::json& value);
// The JSON text of that value appended to out, made straight from the
// record: the bytes of FieldJson(field, record).dump().
void AppendFieldJson(const RecordField& field, const std::uint8_t* record, std::string& out);
// A date field's value as an ISO 8601 date, YYYY-MM-DD, its two-digit
// year read in the field's century as of today (date_text.h), appended to
// out; false, nothing appended, for any other field, for 00/00/00 and for
// a stored date that is no real date, which are written as
// AppendFieldText gives them.
bool AppendIsoDate(const RecordField& field, const std::uint8_t* record, const CalendarDay& today, std::string& out);
// Whether FieldJson(field, record) == value, without making that value
// where it can be helped; scratch is any string to work in.
bool FieldHoldsJson(const RecordField& field, const nlohmann::json& value, const std::uint8_t* record,
                    std::string& scratch);

// Puts value into the field of the record image. On refusal returns false,
// sets why (a phrase such as "is 40 characters long; the field holds at
// most 35") and leaves the record as it was.
// A date is read in order (see date_text.h).
bool SetFieldFromText(const RecordField& field, std::string_view value, std::uint8_t* record, std::string& why,
                      DateOrder order = DateOrder::dmy);
// A JSON number is quoted as written, when written says it (1e2 would be
// 100.0 again); a date is read in order.
bool SetFieldFromJson(const RecordField& field, const nlohmann::json& value, std::uint8_t* record, std::string& why,
                      DateOrder order = DateOrder::dmy, std::string_view written = {});

// Whether the field is a set of flags that can be turned on and off one at
// a time: setupFlags, accessFlags, exFlagsOn, exFlagsOff.
bool IsFlagSet(const RecordField& field);
// Turns the flags names names on (or off) in the field, leaving the others
// as they are: setup flags by their names joined by "," (in JSON that text
// or an array of the names), access flags by their characters, A to Z and
// 1 to 6, in either case, with commas between them or not. On refusal
// returns false, sets why, and leaves the record as it was.
bool TurnFlagsFromText(const RecordField& field, std::string_view names, bool on, std::uint8_t* record,
                       std::string& why);
bool TurnFlagsFromJson(const RecordField& field, const nlohmann::json& names, bool on, std::uint8_t* record,
                       std::string& why);

// Whether the field's decoded value differs between two record images.
bool FieldDiffers(const RecordField& field, const std::uint8_t* a, const std::uint8_t* b);

struct FieldChange {
  std::string field;
  std::string before;
  std::string after;
};

// The fields whose decoded value differs between two record images (each
// at least kMinimumRecordSize bytes), with their values in the text form,
// in record order.
std::vector<FieldChange> DescribeChanges(const std::uint8_t* before, const std::uint8_t* after);
