#include "screens/record_view.h"

#include <algorithm>
#include <cstring>

#include "host/services.h"
#include "records/shown_text.h"
#include "screens/access_flag_view.h"
#include "screens/choice_texts.h"
#include "screens/field_layout.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

namespace {

// Visible columns of the date-format text: its format width less its
// colour codes.
constexpr int kDateFormatCodes = 5;
// A date as the view shows it: three numbers of at least two digits.
constexpr int kDateColumns = 8;
// The number of access flags in a set, one column each.
constexpr int kFlagColumns = 32;
// Big enough for any shown text of a record field and any number.
constexpr std::size_t kValueBuffer = 96;

// A value's text: a record text as the screens show it (its code bytes as
// stand-ins), or a number; blank without a record in the buffer, so that
// nothing passes for a value of the record.
struct ValueText {
  char text[kValueBuffer] = "";
  bool isNumber = false;  // printed whole, however wide
};

template <std::size_t N>
void TakeText(ValueText& value, const char (&field)[N]) {
  static_assert(N < kValueBuffer);
  CopyShownText(value.text, field, N);
}

void TakeNumber(ValueText& value, long number) {
  value.isNumber = true;
  if (recordMissing == 0) FormatText(value.text, sizeof value.text, "%ld", number);
}

void TakeDate(ValueText& value, const RecordDate& date) {
  value.isNumber = true;
  if (recordMissing == 0) FormatText(value.text, sizeof value.text, "%02d/%02d/%02d", date.day, date.month, date.year);
}

ValueText TextOf(const FieldLayout& field) {
  ValueText value;
  switch (field.value) {
    case FieldValue::name: TakeText(value, userRecord.name); break;
    case FieldValue::alias: TakeText(value, userRecord.alias); break;
    case FieldValue::password:
      // The password itself is never read: the view shows the mask.
      if (recordMissing == 0) std::strcpy(value.text, kPasswordMask);
      break;
    case FieldValue::city: TakeText(value, userRecord.city); break;
    case FieldValue::state: TakeText(value, userRecord.state); break;
    case FieldValue::country: TakeText(value, userRecord.country); break;
    case FieldValue::address1: TakeText(value, userRecord.address1); break;
    case FieldValue::address2: TakeText(value, userRecord.address2); break;
    case FieldValue::address3: TakeText(value, userRecord.address3); break;
    case FieldValue::forwardTo: TakeText(value, userRecord.forwardTo); break;
    case FieldValue::comment: TakeText(value, userRecord.comment); break;
    case FieldValue::voicePhone: TakeText(value, userRecord.voicePhone); break;
    case FieldValue::dataPhone: TakeText(value, userRecord.dataPhone); break;
    case FieldValue::faxPhone: TakeText(value, userRecord.faxPhone); break;
    case FieldValue::language: TakeText(value, userRecord.language); break;
    case FieldValue::sex:
      SetSexText(userRecord.sex);
      if (recordMissing == 0) std::strcpy(value.text, sexText);
      break;
    case FieldValue::logLevel:
      SetLogLevelText(userRecord.logLevel.Get());
      if (recordMissing == 0) std::strcpy(value.text, logLevelText);
      break;
    case FieldValue::defaultProtocol:
      if (recordMissing == 0) {
        // An out-of-range protocol letter becomes '?' in the buffer.
        userRecord.defaultProtocol = ShownProtocol(userRecord.defaultProtocol);
        value.text[0] = static_cast<char>(userRecord.defaultProtocol);
        value.text[1] = '\0';
      }
      break;
    case FieldValue::level: TakeNumber(value, userRecord.level.Get()); break;
    case FieldValue::screenHeight: TakeNumber(value, userRecord.screenHeight.Get()); break;
    case FieldValue::netmailCredit: TakeNumber(value, static_cast<long>(userRecord.netmailCredit.Get())); break;
    case FieldValue::expirationLevel: TakeNumber(value, userRecord.expirationLevel.Get()); break;
    case FieldValue::birthDate: TakeDate(value, userRecord.birthDate); break;
    case FieldValue::expirationDate: TakeDate(value, userRecord.expirationDate); break;
    case FieldValue::dateFormat:
    case FieldValue::accessFlags:
    case FieldValue::exFlagsOn:
    case FieldValue::exFlagsOff:
    case FieldValue::setupFlags:
      break;  // drawn by their own routines
  }
  return value;
}

// The columns a field's value takes on the view when nothing is cut:
// texts their width, numbers and dates at least their width and whole.
int NaturalColumns(const FieldLayout& field, const ValueText& value) {
  switch (field.value) {
    case FieldValue::dateFormat: return field.width - kDateFormatCodes;
    case FieldValue::accessFlags:
    case FieldValue::exFlagsOn:
    case FieldValue::exFlagsOff: return kFlagColumns;
    case FieldValue::setupFlags: return 0;
    default: break;
  }
  const int width = (field.value == FieldValue::birthDate || field.value == FieldValue::expirationDate)
                        ? kDateColumns
                        : field.width;
  if (!value.isNumber) return width;
  return std::max(width, static_cast<int>(std::strlen(value.text)));
}

void ShowFlags(std::uint32_t set) {
  if (recordMissing != 0) {
    Print(C3 "%*s", kFlagColumns, "");
  } else {
    ShowAccessFlags(set);
  }
}

// Prints a field's value in `columns` columns (its natural columns, or
// fewer when the row has no more room), in colour 3; a date's slashes in
// colour 7.
void PrintValue(const FieldLayout& field, const ValueText& value, int columns) {
  switch (field.value) {
    case FieldValue::accessFlags: ShowFlags(userRecord.accessFlags.Get()); return;
    case FieldValue::exFlagsOn: ShowFlags(userRecord.exFlagsOn.Get()); return;
    case FieldValue::exFlagsOff: ShowFlags(userRecord.exFlagsOff.Get()); return;
    case FieldValue::setupFlags: return;
    case FieldValue::dateFormat:
      SetDateFormatText(userRecord.dateFormat);
      if (dateFormatText[0] != '\0' && recordMissing == 0) {
        Print(C3 "%-*.*s", field.width, field.width, dateFormatText);
      } else {
        // No format text yet, or no record: its columns are blank.
        Print(C3 "%*s", columns, "");
      }
      return;
    case FieldValue::birthDate:
    case FieldValue::expirationDate: {
      char shown[kValueBuffer * 2] = C3;
      std::size_t length = std::strlen(shown);
      int printed = 0;
      for (const char* c = value.text; *c != '\0' && printed < columns; ++c, ++printed) {
        if (*c == '/') {
          std::strcpy(shown + length, C7 "/" C3);
          length += 3;
        } else {
          shown[length++] = *c;
        }
      }
      shown[length] = '\0';
      Print("%s%*s", shown, columns - printed, "");
      return;
    }
    default:
      Print(C3 "%-*.*s", columns, columns, value.text);
      return;
  }
}

// One row of the field block, its left field and its right one (if any),
// each as label, blank and value, then the right frame. A value wider than
// its width pushes the rest of its row to the right; what would pass the
// last column comes out of the blanks before the right frame first, and
// the value is cut only when those are not enough.
void ShowFieldRow(int row) {
  const FieldLayout* fields[] = {FieldAt(row, kLeftKeyColumn), FieldAt(row, kRightKeyColumn)};
  ValueText values[2];
  int natural[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    if (fields[k] != nullptr) {
      values[k] = TextOf(*fields[k]);
      natural[k] = NaturalColumns(*fields[k], values[k]);
    }
  }

  Print(C4 FRAME_VERTICAL " " C7 " ");
  int column = kLeftKeyColumn + 2;  // the next column to print
  int nominalEnd = column;          // where the row would end with every value at its width
  bool captionLast = false;
  for (int k = 0; k < 2; ++k) {
    const FieldLayout* field = fields[k];
    if (field == nullptr) continue;
    // The blanks before a label: as many as the row holds there when the
    // values before it have their widths.
    const int blanks = std::max(0, field->LabelColumn() - nominalEnd);
    if (blanks > 0) Print(C3 "%*s", blanks, "");
    column += blanks;
    if (field->value == FieldValue::setupFlags) {
      Print(C7 "%s", field->label);
      column += static_cast<int>(std::strlen(field->label));
      nominalEnd = field->LabelColumn() + static_cast<int>(std::strlen(field->label));
      captionLast = true;
      continue;
    }
    Print(C7 "%s" C3 " ", field->label);
    column += kLabelWidth + 1;
    nominalEnd = field->ValueColumn() + NaturalColumns(*field, ValueText{});
    // The value keeps to the columns before the last one, where the right
    // frame then stands.
    const int room = std::max(0, kLastColumn - column);
    const int columns = std::min(natural[k], room);
    PrintValue(*field, values[k], columns);
    column += columns;
    captionLast = false;
  }
  // The blanks before the right frame, fewer if the row would pass the
  // last column.
  int blanks = std::max(0, kFrameRightColumn - nominalEnd);
  if (column + blanks > kLastColumn) blanks = std::max(0, kLastColumn - column);
  if (blanks > 0) Print(captionLast ? C7 "%*s" : C3 "%*s", blanks, "");
  Print(C4 FRAME_VERTICAL "\n");
}

void ShowHelpBox() {
  Print(C4 FRAME_TOP_LEFT "%.*s" FRAME_TOP_RIGHT "\n", kInnerRuleLength, kFrameRule);
  Print(C4 FRAME_VERTICAL C3 " [" C1 "1" C3 "]" C7 " Last Record   " C3 "[" C1 "2" C3 "]" C7 " 1 Record Up     " C3
           "[" C1 "3" C3 "]" C7 " 10 Records Up   " C3 "[" C1 "<\xC4\xD9" C3 "]" C7 " Edit Record " C4
           FRAME_VERTICAL "\n");
  Print(C4 FRAME_VERTICAL C3 " [" C1 "7" C3 "]" C7 " 1'st Record   " C3 "[" C1 "8" C3 "]" C7 " 1 Record Dw     " C3
           "[" C1 "9" C3 "]" C7 " 10 Records Dw   " C3 "[" C1 "ESC" C3 "]" C7 " Back to BBS " C4
           FRAME_VERTICAL "\n");
  Print(C4 FRAME_BOTTOM_LEFT "%.*s" FRAME_BOTTOM_RIGHT "\n", kInnerRuleLength, kFrameRule);
}

}  // namespace

void ShowTitleLine(std::int32_t recordNumber) {
  // A five-digit number pushes the line to the last column; from six
  // digits on, the extra ones take their columns from the rule after the
  // number, so that the line never wraps.
  int digits = kTitleNumberDigits;
  for (std::int32_t rest = recordNumber / 10000; rest > 0; rest /= 10) ++digits;
  const int taken = std::max(0, digits - (kTitleNumberDigits + 1));
  const int rule = std::max(0, kTitleRuleAfter - taken);
  Print(C4 FRAME_TOP_LEFT "%.*s " C7 "Record " C6 "%04d " C4 "%.*s" FRAME_TOP_RIGHT "\n", kTitleRuleBefore,
        kFrameRule, static_cast<int>(recordNumber), rule, kFrameRule);
}

std::uint8_t ShownProtocol(std::uint8_t protocol) { return (protocol <= 0x40 || protocol >= 0x7A) ? '?' : protocol; }

void ShowRecord() {
  Print(C4 CLEAR_SCREEN);
  RedrawRecordRows();
}

void RedrawRecordRows() {
  const int recordNumber = (recordMissing != 0 && userCount() <= 0) ? 0 : recordIndex + 1;
  GotoXY(1, 1);
  ShowTitleLine(recordNumber);
  for (int row = kFirstFieldRow; row <= kLastFieldRow; ++row) ShowFieldRow(row);
  Print(C4 FRAME_BOTTOM_LEFT "%.*s" FRAME_BOTTOM_RIGHT "\n", kInnerRuleLength, kFrameRule);
  ShowHelpBox();
  if (recordMissing != 0) {
    if (userCount() <= 0) {
      Print(C3 " The user base holds no records.");
    } else {
      Print(C1 "Error" C7 ":" C3 " User-record could not be read !!");
    }
  }
}
