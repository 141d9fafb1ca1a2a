#include "editor/editor.h"
#include "frame/module_state.h"
#include "host/services.h"
#include "screens/field_layout.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"

void LeaveEditMode() {
  // The browse loop tests lastKey for Escape right after edit mode returns:
  // -1 keeps this Escape from also ending the module.
  lastKey = -1;
  GotoXY(kFrameLeftColumn, kViewLastRow);
  if (recordChanged != 0) {
    Print("\n" C1 "Warning" C7 ":" C3 " User-record is updated but not saved, save now ??  ");
    if (AskYesNo(saveDefault) != 0) {
      if (WriteUser(userRecord.Bytes())) {
        Print("Writing Record\r");
      } else {
        // The buffer keeps the changes; the sysop is told, and given time
        // to read it.
        Print(C1 "Error" C7 ":" C3 " User-record could not be written !!");
        SleepSeconds(2);
      }
    }
  } else {
    Print("\n" C1 "Warning" C7 ":" C3 " User-record is not updated and therefore it will not be saved !!");
    SleepSeconds(1);
  }
  ShowRecord();
  loopDone = 1;
}
