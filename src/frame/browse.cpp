#include "frame/browse.h"

#include <cstring>

#include "editor/editor.h"
#include "screens/record_buffer.h"
#include "finder/finder.h"
#include "screens/view_rows.h"
#include "frame/activity.h"
#include "history/history.h"
#include "host/services.h"
#include "screens/edit_overlay.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

void StepRecord() {
  recordIndex = recordIndex + 1;
  if (recordIndex <= 0) recordIndex = 0;
  const std::int32_t count = userCount();
  if (recordIndex >= count) recordIndex = count - 1;
  // No record to read: the buffer holds none.
  if (count <= 0) recordIndex = 0;
  LoadRecord(recordIndex);
}

void ShowBanner() {
  Print(CLEAR_SCREEN);
  Print(C1 "         " C7 "        " C4 " \xDA\xC4\xC4\xC4\xC4\xC4\xBF\n");
  Print(C1 " \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF" C7 "        " C4 " \xB3     \xB3\n");
  Print(C1 " \xB3      \xB3" C7 " \xDA\xC4\xC4\xC4\xC4\xC4\xBF" C4 " \xB3     \xB3  " C3 "Tarvik v0.02\n");
  Print(C1 " \xB3      \xB3" C7 " \xB3     \xB3" C4 " \xB3     \xB3\n");
  Print(C1 " \xB3      \xB3" C7 " \xB3     \xB3" C4 " \xC0\xC4\xC4\xC4\xC4\xC4\xD9  " C7
           "Every record in its place,\n");
  Print(C1 " \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9" C7 " \xB3     \xB3" C4 "          " C1 "browse, " C7 "edit, " C4
           "save.\n");
  Print(C1 "         " C7 " \xC0\xC4\xC4\xC4\xC4\xC4\xD9\n");
}

namespace {

constexpr char kBrowseKeys[] = "qQ+-123789\x1B\x0D" FINDER_KEYS HISTORY_KEYS;

void Navigate(std::int32_t newIndex) {
  recordIndex = newIndex;
  StepRecord();
  ShowRecord();
  ShowStatusLine();
  loopDone = 0;
}

void LeaveModule() {
  quitRequested = 1;
  ShowBanner();
  Print("\n\n" C1 " 5" C3 " seconds to overthink all good things you did today " C7 "(" C2 "that should do it" C7
        ") " C1 ":" C7 "-" C4 ")");
  for (int n = 5; n >= 1; --n) {
    Print("\r" C1 " %d", n);
    SleepSeconds(1);
  }
}

}  // namespace

int ModuleMain(int /*argumentCount*/, char** /*argumentVector*/) {
  WriteActivity(kActivityText);
  recordIndex = recordIndex - 1;
  StepRecord();
  ShowRecord();
  ShowStatusLine();
  lastKey = -1;
  while (quitRequested == 0) {
    lastKey = static_cast<std::int16_t>(WaitKey(kBrowseKeys));
    // Each movement sets the index so that StepRecord's step of one lands
    // on the record wanted; StepRecord clamps it to the user base.
    const std::int32_t i = recordIndex;
    if (lastKey == '7') {
      Navigate(-1);
    } else if (lastKey == '+' || lastKey == '2') {
      Navigate(i);
    } else if (lastKey == '3') {
      Navigate(i + 9);
    } else if (lastKey == '1') {
      Navigate(userCount() - 2);
    } else if (lastKey == '-' || lastKey == '8') {
      Navigate(i - 2);
    } else if (lastKey == '9') {
      Navigate(i - 11);
    } else if (lastKey == 0x0D) {
      // There is nothing to edit when the buffer holds no record.
      if (recordMissing == 0) {
        recordChanged = 0;
        // Edit mode's screens have no status line; it draws the view again
        // on leaving, and the status line comes back under it.
        HideStatusLine();
        DrawEditOverlay();
        EditRecord();
        ShowStatusLine();
      }
      loopDone = 0;
    } else if (lastKey == 0x1B) {
      LeaveModule();
    } else if (lastKey == 'H') {
      ShowRecordHistory();
    } else {
      FinderKeys();
    }
  }
  return 0;
}
