#include <cstring>

#include "editor/editor.h"
#include "screens/record_buffer.h"
#include "host/services.h"
#include "screens/field_layout.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

namespace {

// The line under the error that says why the save failed and what to do,
// in the error line's colours: the cause up to its colon in colour 1, the
// colon in colour 7, the rest in colour 3; within 79 columns.
void ShowWriteProblem() {
  const char* problem = WriteProblem();
  if (problem == nullptr || problem[0] == '\0') return;
  constexpr int kColumns = 79;
  const char* colon = std::strchr(problem, ':');
  if (colon == nullptr || colon - problem >= kColumns) {
    Print("\n" C3 "%.*s", kColumns, problem);
    return;
  }
  const int head = static_cast<int>(colon - problem);
  Print("\n" C1 "%.*s" C7 ":" C3 "%.*s", head, problem, kColumns - head - 1, colon + 1);
}

}  // namespace

void LeaveEditMode() {
  // The browse loop tests lastKey for Escape right after edit mode returns:
  // -1 keeps this Escape from also ending the module.
  lastKey = -1;
  GotoXY(kFrameLeftColumn, kViewLastRow);
  // A change made in an earlier edit and not saved then (the save answered
  // no, or refused) is still one: the question is asked for it, as the
  // status line's mark says.
  if (recordChanged != 0 || BufferChanged()) {
    Print("\n" C1 "Warning" C7 ":" C3 " User-record is updated but not saved, save now ??  ");
    if (AskYesNo(saveDefault) != 0) {
      if (WriteUser(userRecord.Bytes())) {
        Print("Writing Record\r");
        // The write merged the sysop's changes into whatever another
        // program had written to the record meanwhile: the record is read
        // back, so that the view shows what the user base holds.
        LoadRecord(recordIndex);
      } else {
        // The buffer keeps the changes; the sysop is told, and given time
        // to read it.
        Print(C1 "Error" C7 ":" C3 " User-record could not be written !!");
        ShowWriteProblem();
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
