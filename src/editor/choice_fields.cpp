#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "flags/setup_flags.h"
#include "host/services.h"
#include "screens/choice_texts.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

void CycleSex() {
  GotoXY(49, 6);
  userRecord.sex = static_cast<std::uint8_t>(userRecord.sex + 1);
  if (userRecord.sex >= 3) userRecord.sex = 0;
  recordChanged = 1;
  GotoXY(49, 6);
  SetSexText(userRecord.sex);
  Print(C2 "J " C7 "Sex........" C3 " %-8.8s\r", sexText);
}

void CycleDateFormat() {
  GotoXY(49, 7);
  userRecord.dateFormat = static_cast<std::uint8_t>(userRecord.dateFormat + 1);
  if (userRecord.dateFormat >= 3) userRecord.dateFormat = 0;
  recordChanged = 1;
  GotoXY(49, 7);
  SetDateFormatText(userRecord.dateFormat);
  Print(C2 "L " C7 "Date Fmt..." C3 " %-18.18s\r", dateFormatText);
}

void CycleLogLevel() {
  GotoXY(49, 11);
  userRecord.logLevel.Set(static_cast<std::uint16_t>(userRecord.logLevel.Get() + 1));
  if (userRecord.logLevel.Get() >= 4) userRecord.logLevel.Set(0);
  recordChanged = 1;
  GotoXY(49, 11);
  SetLogLevelText(userRecord.logLevel.Get());
  Print(C2 "R " C7 "Log Level.." C3 " %-14.14s\r", logLevelText);
}

void CycleDefaultProtocol() {
  GotoXY(49, 14);
  protocolCycle = static_cast<std::int16_t>(protocolCycle + 1);
  if (protocolCycle >= 4) protocolCycle = 0;
  recordChanged = 1;
  GotoXY(49, 14);
  userRecord.defaultProtocol = static_cast<std::uint8_t>(ProtocolLetter(protocolCycle));
  Print(C2 "X " C7 "DefaultProt" C3 " %-14.14s\r", ProtocolText(protocolCycle));
}

namespace {

// Takes a date as exactly six digits, shown as they come with a slash
// behind the second and the fourth, and stores the three pairs by the
// user's date format.
void EditDate(RecordDate& date, int row, char key, const char* label) {
  GotoXY(49, row);
  Print(C1 "%c " C3 "%s" C7 ":", key, label);
  char dateText[9] = "";
  std::int16_t dateDigitCount = 1;
  std::uint8_t dateComplete = 0;
  while (dateComplete == 0) {
    lastKey = static_cast<std::int16_t>(WaitKey("1234567890"));
    const std::size_t length = std::strlen(dateText);
    FormatText(dateText + length, sizeof dateText - length, "%c", static_cast<char>(lastKey));
    if (dateDigitCount == 2 || dateDigitCount == 4) std::strcat(dateText, "/");
    GotoXY(63, row);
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
  GotoXY(49, row);
  std::strcpy(inputBuffer, "");
  Print(C2 "%c " C7 "%s " C3 "%02d" C7 "/" C3 "%02d" C7 "/" C3 "%02d \r", key, label, date.day, date.month,
        date.year);
}

}  // namespace

void EditBirthDate() { EditDate(userRecord.birthDate, 5, 'H', "Birth Date."); }
void EditExpirationDate() { EditDate(userRecord.expirationDate, 15, 'Z', "Exp. Date.."); }

void OpenSetupFlags() {
  GotoXY(1, 18);
  EditSetupFlags();
}
