#include "screens/edit_overlay.h"

#include "host/services.h"
#include "screens/field_layout.h"
#include "screens/text_codes.h"

namespace {

void PrintKey(const FieldLayout& field) {
  GotoXY(field.keyColumn, field.row);
  // T opens a screen of its own, not a field: it stands out in colour 3.
  Print(field.value == FieldValue::setupFlags ? C3 "%c" : C2 "%c", field.key);
}

}  // namespace

void DrawEditOverlay() {
  for (const FieldLayout& field : kFieldLayout) PrintKey(field);
  GotoXY(kFrameLeftColumn + 1, kHelpFirstRow);
  Print(C7 " Some options require numeric input" C4 "," C7 " others don't" C4 "," C7
           " and some are toggleable ! \n");
  GotoXY(kFrameLeftColumn + 1, kHelpSecondRow);
  Print(C7 " Press" C2 " A " C7 "to " C2 "Z " C7 "or" C2 " 1 " C7 "to" C2 " 3 " C7
           "to change the corresponding data" C4 "," C7 "     Or " C1 "ESC" C7 " to exit\n");
}
