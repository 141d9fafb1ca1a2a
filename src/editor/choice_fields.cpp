#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "flags/setup_flags.h"
#include "host/services.h"
#include "screens/choice_texts.h"
#include "screens/field_layout.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

namespace {

// Puts the cursor at the start of a field's line.
void GoToLine(const FieldLayout& field) { GotoXY(field.keyColumn, field.row); }

// The redraw of a choice field's line: key, label, and its text in the
// edit width.
void PrintChoiceLine(const FieldLayout& field, const char* text) {
  Print(C2 "%c " C7 "%s" C3 " %-*.*s\r", field.key, field.label, field.editWidth, field.editWidth, text);
}

// Steps the choice field of key, of count values, to its next value, round
// to the first (from any value out of the range too): value is what the
// field holds, store puts the next into the record, and shown gives its
// text.
template <char key, typename Store, typename Shown>
void StepChoice(unsigned value, unsigned count, Store store, Shown shown) {
  constexpr const FieldLayout& field = FieldOf(key);
  GoToLine(field);
  const unsigned next = value + 1 >= count ? 0 : value + 1;
  store(next);
  recordChanged = 1;
  GoToLine(field);
  PrintChoiceLine(field, shown(next));
}

}  // namespace

void CycleSex() {
  StepChoice<'J'>(
      userRecord.sex, 3,
      [](unsigned next) { userRecord.sex = static_cast<std::uint8_t>(next); },
      [](unsigned next) {
        SetSexText(static_cast<std::uint8_t>(next));
        return sexText;
      });
}

void CycleDateFormat() {
  StepChoice<'L'>(
      userRecord.dateFormat, 3,
      [](unsigned next) { userRecord.dateFormat = static_cast<std::uint8_t>(next); },
      [](unsigned next) {
        SetDateFormatText(static_cast<std::uint8_t>(next));
        return dateFormatText;
      });
}

void CycleLogLevel() {
  StepChoice<'R'>(
      userRecord.logLevel.Get(), 4,
      [](unsigned next) { userRecord.logLevel.Set(static_cast<std::uint16_t>(next)); },
      [](unsigned next) {
        SetLogLevelText(static_cast<std::uint16_t>(next));
        return logLevelText;
      });
}

void CycleDefaultProtocol() {
  constexpr const FieldLayout& field = FieldOf('X');
  GoToLine(field);
  protocolCycle = static_cast<std::int16_t>(protocolCycle + 1);
  if (protocolCycle >= 4) protocolCycle = 0;
  recordChanged = 1;
  GoToLine(field);
  userRecord.defaultProtocol = static_cast<std::uint8_t>(ProtocolLetter(protocolCycle));
  PrintChoiceLine(field, ProtocolText(protocolCycle));
}

namespace {

// Takes a date as exactly six digits, shown as they come with a slash
// behind the second and the fourth, and stores the three pairs by the
// user's date format.
void EditDate(RecordDate& date, const FieldLayout& field) {
  GoToLine(field);
  Print(C1 "%c " C3 "%s" C7 ":", field.key, field.label);
  char dateText[9] = "";
  std::int16_t dateDigitCount = 1;
  std::uint8_t dateComplete = 0;
  while (dateComplete == 0) {
    lastKey = static_cast<std::int16_t>(WaitKey("1234567890"));
    const std::size_t length = std::strlen(dateText);
    FormatText(dateText + length, sizeof dateText - length, "%c", static_cast<char>(lastKey));
    if (dateDigitCount == 2 || dateDigitCount == 4) std::strcat(dateText, "/");
    GotoXY(field.ValueColumn(), field.row);
    Print(C3 "%-s", dateText);
    if (dateDigitCount == 6) dateComplete = 1;
    dateDigitCount = static_cast<std::int16_t>(dateDigitCount + 1);
  }
  char pair1[3];
  char pair2[3];
  char pair3[3];
  FormatText(pair1, sizeof pair1, "%-2.2s", dateText);
  FormatText(pair2, sizeof pair2, "%-2.2s", dateText + 3);
  FormatText(pair3, sizeof pair3, "%-2.2s", dateText + 6);
  const auto p1 = static_cast<std::uint8_t>(static_cast<std::int16_t>(std::strtol(pair1, nullptr, 10)));
  const auto p2 = static_cast<std::uint8_t>(static_cast<std::int16_t>(std::strtol(pair2, nullptr, 10)));
  const auto p3 = static_cast<std::uint8_t>(static_cast<std::int16_t>(std::strtol(pair3, nullptr, 10)));
  switch (userRecord.dateFormat) {
    case 0:  // MM/DD/YY
      date = RecordDate{p2, p1, p3};
      break;
    case 1:  // YY/DD/MM, taken as year, month, day
      date = RecordDate{p3, p2, p1};
      break;
    case 2:  // DD/MM/YY
      date = RecordDate{p1, p2, p3};
      break;
    default:  // no format to read the digits by: the date stays
      break;
  }
  // The digits never act as field keys afterwards.
  lastKey = -1;
  recordChanged = 1;
  GoToLine(field);
  std::strcpy(inputBuffer, "");
  // The line reaches the blanks before the right frame, so that a date
  // narrower than the one the view showed leaves none of its digits behind.
  char shown[16];
  FormatText(shown, sizeof shown, "%02d/%02d/%02d", date.day, date.month, date.year);
  const int rest = kFrameRightColumn - field.ValueColumn() - static_cast<int>(std::strlen(shown));
  Print(C2 "%c " C7 "%s " C3 "%02d" C7 "/" C3 "%02d" C7 "/" C3 "%02d%*s\r", field.key, field.label, date.day,
        date.month, date.year, rest > 0 ? rest : 0, "");
}

}  // namespace

void EditBirthDate() { EditDate(userRecord.birthDate, FieldOf('H')); }
void EditExpirationDate() { EditDate(userRecord.expirationDate, FieldOf('Z')); }

void OpenSetupFlags() {
  // Below the field block, where the view's bottom frame stands.
  GotoXY(kFrameLeftColumn, kLastFieldRow + 1);
  EditSetupFlags();
}
