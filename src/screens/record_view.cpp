#include "screens/record_view.h"

#include <cstring>

#include "host/services.h"
#include "screens/access_flag_view.h"
#include "screens/choice_texts.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

namespace {


// The start of a field row, up to and including the blank before the left
// value: frame, blanks, and the label.
#define ROW_START(label) C4 FRAME_VERTICAL " " C7 " " label C3 " "
// The right label and the blank before the right value.
#define RIGHT_LABEL(label) C7 label C3 " "
#define ROW_END C4 FRAME_VERTICAL "\n"

// A date in stored order, day first: digits in colour 3, slashes in 7.
void PrintDate(const RecordDate& date, const char* trailing) {
  if (recordMissing != 0) {
    Print("%-8s%s", "", trailing);
    return;
  }
  Print("%02d" C7 "/" C3 "%02d" C7 "/" C3 "%02d%s", date.day, date.month, date.year, trailing);
}

// The texts and numbers of the view; without a record in the buffer its
// values are blank, so that nothing passes for a value of the record.
const char* Shown(const char* text) { return recordMissing != 0 ? "" : text; }

const char* ShownNumber(char (&text)[12], long value) {
  if (recordMissing != 0) {
    text[0] = '\0';
  } else {
    FormatText(text, sizeof text, "%ld", value);
  }
  return text;
}

void ShowFlags(std::uint32_t set) {
  if (recordMissing != 0) {
    Print(C3 "%32s", "");
  } else {
    ShowAccessFlags(set);
  }
}

// Brings an out-of-range protocol letter to '?' in the buffer.
void CheckDefaultProtocol() {
  const std::uint8_t protocol = userRecord.defaultProtocol;
  if (protocol <= 0x40 || protocol >= 0x7A) userRecord.defaultProtocol = '?';
}

}  // namespace

void ShowTitleLine(std::int32_t recordNumber) {
  // A number of more than four digits takes its extra columns from the
  // frame line after it, so that the corner stays in column 79 and the
  // line never wraps.
  int digits = 4;
  for (std::int32_t rest = recordNumber / 10000; rest > 0; rest /= 10) ++digits;
  const int rule = digits - 4 < 33 ? 33 - (digits - 4) : 0;
  Print(C4 FRAME_TOP_LEFT "%.*s " C7 "Record " C6 "%04d " C4 "%.*s" FRAME_TOP_RIGHT "\n", 31, kFrameRule,
        static_cast<int>(recordNumber), rule, kFrameRule);
}

void ShowRecord() {
  const int recordNumber = (recordMissing != 0 && userCount() <= 0) ? 0 : recordIndex + 1;
  char number[12];
  Print(C4 CLEAR_SCREEN);
  ShowTitleLine(recordNumber);
  Print(ROW_START("User Name..") "%-32.32s   " RIGHT_LABEL("VoicePhone.") "%-16.16s" ROW_END, userRecord.name,
        userRecord.voicePhone);
  Print(ROW_START("Alias......") "%-32.32s   " RIGHT_LABEL("DataPhone..") "%-16.16s" ROW_END, userRecord.alias,
        userRecord.dataPhone);
  Print(ROW_START("Password...") "%-16.16s                   " RIGHT_LABEL("FaxPhone...") "%-16.16s" ROW_END,
        Shown(kPasswordMask), userRecord.faxPhone);
  Print(ROW_START("City.......") "%-26.26s         " RIGHT_LABEL("Birth Date."), userRecord.city);
  PrintDate(userRecord.birthDate, "        " ROW_END);
  SetSexText(userRecord.sex);
  Print(ROW_START("State......") "%-26.26s         " RIGHT_LABEL("Sex........") "%-8.8s        " ROW_END,
        userRecord.state, Shown(sexText));
  SetDateFormatText(userRecord.dateFormat);
  if (dateFormatText[0] != '\0' && recordMissing == 0) {
    Print(ROW_START("Country....") "%-26.26s         " RIGHT_LABEL("Date Fmt...") "%-18.18s   " ROW_END,
          userRecord.country, dateFormatText);
  } else {
    // No format text yet, or no record: its 13 columns are blank.
    Print(ROW_START("Country....") "%-26.26s         " RIGHT_LABEL("Date Fmt...") "%-13s   " ROW_END,
          userRecord.country, "");
  }
  Print(ROW_START("Address 1..") "%-51.51s            " ROW_END, userRecord.address1);
  Print(ROW_START("Address 2..") "%-51.51s            " ROW_END, userRecord.address2);
  Print(ROW_START("Address 3..") "%-34.34s " RIGHT_LABEL("Language...") "%-9.9s       " ROW_END,
        userRecord.address3, userRecord.language);
  SetLogLevelText(userRecord.logLevel.Get());
  Print(ROW_START("ForwardTo..") "%-34.34s " RIGHT_LABEL("Log Level..") "%-10.10s      " ROW_END,
        userRecord.forwardTo, Shown(logLevelText));
  Print(ROW_START("Level......") "%-6s                             " C7 "User Setup Flags            " ROW_END,
        ShownNumber(number, userRecord.level.Get()));
  Print(ROW_START("Flags......"));
  ShowFlags(userRecord.accessFlags.Get());
  Print(C3 "   " RIGHT_LABEL("Netm.Credit") "%-6s          " ROW_END,
        ShownNumber(number, userRecord.netmailCredit.Get()));
  if (recordMissing == 0) CheckDefaultProtocol();
  Print(ROW_START("Scr.Height.") "%-3s                                " RIGHT_LABEL("DefaultProt") "%c               "
            ROW_END,
        ShownNumber(number, userRecord.screenHeight.Get()),
        recordMissing != 0 ? ' ' : static_cast<char>(userRecord.defaultProtocol));
  Print(ROW_START("Ex.FlagsOn."));
  ShowFlags(userRecord.exFlagsOn.Get());
  Print(C3 "   " RIGHT_LABEL("Exp. Date.."));
  PrintDate(userRecord.expirationDate, "        " ROW_END);
  Print(ROW_START("Ex.FlagsOff"));
  ShowFlags(userRecord.exFlagsOff.Get());
  Print(C3 "   " RIGHT_LABEL("Exp. Level.") "%-6s          " ROW_END,
        ShownNumber(number, userRecord.expirationLevel.Get()));
  Print(ROW_START("Comment....") "%-63.63s" ROW_END, userRecord.comment);
  Print(C4 FRAME_BOTTOM_LEFT "%.*s" FRAME_BOTTOM_RIGHT "\n", 77, kFrameRule);
  Print(C4 FRAME_TOP_LEFT "%.*s" FRAME_TOP_RIGHT "\n", 77, kFrameRule);
  Print(C4 FRAME_VERTICAL C3 " [" C1 "1" C3 "]" C7 " Last Record   " C3 "[" C1 "2" C3 "]" C7 " 1 Record Up     " C3
           "[" C1 "3" C3 "]" C7 " 10 Records Up   " C3 "[" C1 "<\xC4\xD9" C3 "]" C7 " Edit Record " C4
           FRAME_VERTICAL "\n");
  Print(C4 FRAME_VERTICAL C3 " [" C1 "7" C3 "]" C7 " 1'st Record   " C3 "[" C1 "8" C3 "]" C7 " 1 Record Dw     " C3
           "[" C1 "9" C3 "]" C7 " 10 Records Dw   " C3 "[" C1 "ESC" C3 "]" C7 " Back to BBS " C4
           FRAME_VERTICAL "\n");
  Print(C4 FRAME_BOTTOM_LEFT "%.*s" FRAME_BOTTOM_RIGHT "\n", 77, kFrameRule);
  if (recordMissing != 0) {
    if (userCount() <= 0) {
      Print(C3 " The user base holds no records.");
    } else {
      Print(C1 "Error" C7 ":" C3 " User-record could not be read !!");
    }
  }
}
