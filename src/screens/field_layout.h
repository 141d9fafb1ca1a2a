// Where every field of the record view stands: its key letter, row,
// columns, label and widths. The record view, the edit overlay, the field
// edit lines and the access-flag editors all take their places from this one
// table, so a field moves by changing its line here.
//
// This header includes nothing of the module but the frame's characters,
// so that any screen or editor may take it in without a cycle.
#pragma once

#include <cstddef>

#include "screens/text_codes.h"

// Rows of the field block and of the help box below it.
inline constexpr int kFirstFieldRow = 2;
inline constexpr int kLastFieldRow = 17;
inline constexpr int kHelpFirstRow = 20;
inline constexpr int kHelpSecondRow = 21;
// The help box's bottom frame, the last row of the view; messages below
// the view start on the row after it.
inline constexpr int kViewLastRow = 22;

// The two columns of fields. A field's key letter stands in the blank left
// of its label; the label follows after one more blank, the value after the
// label and a blank.
inline constexpr int kLeftKeyColumn = 2;
inline constexpr int kRightKeyColumn = 49;
inline constexpr int kLabelWidth = 11;
inline constexpr int kLabelOffset = 2;                          // key to label
inline constexpr int kValueOffset = kLabelOffset + kLabelWidth + 1;  // key to value: 14

// What a field of the view shows.
enum class FieldValue : unsigned char {
  name,
  voicePhone,
  alias,
  dataPhone,
  password,
  faxPhone,
  city,
  birthDate,
  state,
  sex,
  country,
  dateFormat,
  address1,
  address2,
  address3,
  language,
  forwardTo,
  logLevel,
  level,
  setupFlags,  // a caption without a value
  accessFlags,
  netmailCredit,
  screenHeight,
  defaultProtocol,
  exFlagsOn,
  expirationDate,
  exFlagsOff,
  expirationLevel,
  comment,
};

struct FieldLayout {
  char key;           // the overlay's letter, and the edit-mode key
  int row;
  int keyColumn;      // kLeftKeyColumn or kRightKeyColumn
  const char* label;  // kLabelWidth characters; the setup flags have a caption
  int width;          // the value's format width on the view
  int editWidth;      // the value's format width on the field's edit line
  FieldValue value;

  constexpr int LabelColumn() const { return keyColumn + kLabelOffset; }
  constexpr int ValueColumn() const { return keyColumn + kValueOffset; }
};

// Row by row, the left field before the right one: the order the overlay
// prints its letters in.
inline constexpr FieldLayout kFieldLayout[] = {
    {'A', 2, kLeftKeyColumn, "User Name..", 32, 32, FieldValue::name},
    {'B', 2, kRightKeyColumn, "VoicePhone.", 16, 16, FieldValue::voicePhone},
    {'C', 3, kLeftKeyColumn, "Alias......", 32, 32, FieldValue::alias},
    {'D', 3, kRightKeyColumn, "DataPhone..", 16, 16, FieldValue::dataPhone},
    {'E', 4, kLeftKeyColumn, "Password...", 16, 16, FieldValue::password},
    {'F', 4, kRightKeyColumn, "FaxPhone...", 16, 16, FieldValue::faxPhone},
    {'G', 5, kLeftKeyColumn, "City.......", 26, 26, FieldValue::city},
    {'H', 5, kRightKeyColumn, "Birth Date.", 8, 8, FieldValue::birthDate},
    {'I', 6, kLeftKeyColumn, "State......", 26, 26, FieldValue::state},
    {'J', 6, kRightKeyColumn, "Sex........", 8, 8, FieldValue::sex},
    {'K', 7, kLeftKeyColumn, "Country....", 26, 26, FieldValue::country},
    // The date-format text carries five colour codes within its width.
    {'L', 7, kRightKeyColumn, "Date Fmt...", 18, 18, FieldValue::dateFormat},
    {'M', 8, kLeftKeyColumn, "Address 1..", 51, 51, FieldValue::address1},
    {'N', 9, kLeftKeyColumn, "Address 2..", 51, 51, FieldValue::address2},
    {'O', 10, kLeftKeyColumn, "Address 3..", 34, 32, FieldValue::address3},
    {'P', 10, kRightKeyColumn, "Language...", 9, 0, FieldValue::language},
    {'Q', 11, kLeftKeyColumn, "ForwardTo..", 34, 32, FieldValue::forwardTo},
    {'R', 11, kRightKeyColumn, "Log Level..", 10, 14, FieldValue::logLevel},
    {'S', 12, kLeftKeyColumn, "Level......", 6, 6, FieldValue::level},
    {'T', 12, kRightKeyColumn, "User Setup Flags", 0, 0, FieldValue::setupFlags},
    {'U', 13, kLeftKeyColumn, "Flags......", 32, 32, FieldValue::accessFlags},
    {'V', 13, kRightKeyColumn, "Netm.Credit", 6, 6, FieldValue::netmailCredit},
    {'W', 14, kLeftKeyColumn, "Scr.Height.", 3, 6, FieldValue::screenHeight},
    {'X', 14, kRightKeyColumn, "DefaultProt", 1, 14, FieldValue::defaultProtocol},
    {'Y', 15, kLeftKeyColumn, "Ex.FlagsOn.", 32, 32, FieldValue::exFlagsOn},
    {'Z', 15, kRightKeyColumn, "Exp. Date..", 8, 8, FieldValue::expirationDate},
    {'1', 16, kLeftKeyColumn, "Ex.FlagsOff", 32, 32, FieldValue::exFlagsOff},
    {'2', 16, kRightKeyColumn, "Exp. Level.", 6, 6, FieldValue::expirationLevel},
    {'3', 17, kLeftKeyColumn, "Comment....", 63, 63, FieldValue::comment},
};

namespace field_layout_detail {
// Not constexpr: reaching it in a constant evaluation stops the build.
inline void NoFieldHasThisKey() {}
}  // namespace field_layout_detail

// The layout of the field of key, found while compiling: a key that no
// field has does not build.
consteval const FieldLayout& FieldOf(char key) {
  for (const FieldLayout& field : kFieldLayout) {
    if (field.key == key) return field;
  }
  field_layout_detail::NoFieldHasThisKey();
  return kFieldLayout[0];
}

// The field whose key letter stands on row at keyColumn, or nullptr.
constexpr const FieldLayout* FieldAt(int row, int keyColumn) {
  for (const FieldLayout& field : kFieldLayout) {
    if (field.row == row && field.keyColumn == keyColumn) return &field;
  }
  return nullptr;
}

// Every key once, and every field within the rows and columns of the view.
consteval bool LayoutIsSound() {
  constexpr std::size_t count = sizeof kFieldLayout / sizeof kFieldLayout[0];
  for (std::size_t i = 0; i < count; ++i) {
    const FieldLayout& a = kFieldLayout[i];
    if (a.row < kFirstFieldRow || a.row > kLastFieldRow) return false;
    if (a.keyColumn != kLeftKeyColumn && a.keyColumn != kRightKeyColumn) return false;
    for (std::size_t j = i + 1; j < count; ++j) {
      const FieldLayout& b = kFieldLayout[j];
      if (a.key == b.key) return false;
      if (a.row == b.row && a.keyColumn == b.keyColumn) return false;
      // Row order, left before right.
      if (b.row < a.row || (b.row == a.row && b.keyColumn < a.keyColumn)) return false;
    }
  }
  return true;
}
static_assert(LayoutIsSound(), "every key once, every field in its own place, in row order");
