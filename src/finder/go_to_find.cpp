// The finder's keys in the browse loop: go to a record number, find a text,
// the next and the previous match, and the user list.
#include "finder/finder.h"
#include "finder/finder_parts.h"
#include "finder/user_list.h"
#include "state/module_state.h"
#include "host/services.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"

namespace {

void GoToRecord() {
  const std::int32_t count = userCount();
  if (count <= 0) return;
  char prompt[64];
  FormatText(prompt, sizeof prompt, C1 "G" C3 "o to record (1-%d)" C7 ":" C3 " ", static_cast<int>(count));
  ShowPrompt(prompt);
  InputLine(inputBuffer, 10, kInputNumber);
  if (inputBuffer[0] == '\0') {
    RedrawView();
    return;
  }
  const std::int64_t number = ParseRecordNumber(inputBuffer);
  // The base may have grown or shrunk while the sysop typed.
  const std::int32_t now = userCount();
  if (number >= 1 && number <= now) {
    ShowRecordAt(static_cast<std::int32_t>(number - 1));
    return;
  }
  char message[96];
  if (number < 0) {
    FormatText(message, sizeof message, "Not a record number: %s", inputBuffer);
  } else {
    FormatText(message, sizeof message, "There is no record %lld: the records are 1 to %d",
               static_cast<long long>(number), static_cast<int>(now));
  }
  RedrawView();
  ShowMessage(message);
}

void FindInView(int direction, bool ask) {
  if (userCount() <= 0) return;
  if (ask && !AskFindText()) {
    RedrawView();
    return;
  }
  const ScanResult result = ScanForMatch(recordIndex, direction);
  char message[160];
  ScanOutcomeText(result, message, sizeof message);
  if (result.found >= 0) {
    ShowRecordAt(result.found);
  } else {
    RedrawView();
  }
  if (message[0] != '\0') ShowMessage(message);
}

}  // namespace

void FinderKeys() {
  if (lastKey == 'G') {
    GoToRecord();
  } else if (lastKey == '/') {
    FindInView(1, true);
  } else if (lastKey == 'N') {
    FindInView(1, findText[0] == '\0');
  } else if (lastKey == 'P') {
    FindInView(-1, findText[0] == '\0');
  } else if (lastKey == 'L') {
    ShowUserList();
  } else if (lastKey == '?') {
    ShowKeysHelp(HelpScreen::view);
    // The view as it was, what row 23 says included.
    RedrawRecordRows();
    GotoXY(1, kMessageRow);
  } else {
    return;
  }
  lastKey = -1;
}
