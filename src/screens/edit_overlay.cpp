#include "screens/edit_overlay.h"

#include "host/services.h"
#include "screens/text_codes.h"

namespace {

struct OverlayRow {
  int row;
  char left;   // key at column 2
  char right;  // key at column 49, or 0 for none
};

constexpr OverlayRow kOverlayRows[] = {
    {2, 'A', 'B'},  {3, 'C', 'D'},  {4, 'E', 'F'},  {5, 'G', 'H'},  {6, 'I', 'J'},  {7, 'K', 'L'},
    {8, 'M', 0},    {9, 'N', 0},    {10, 'O', 'P'}, {11, 'Q', 'R'}, {12, 'S', 'T'}, {13, 'U', 'V'},
    {14, 'W', 'X'}, {15, 'Y', 'Z'}, {16, '1', '2'}, {17, '3', 0},
};

void PrintKey(int column, int row, char key) {
  GotoXY(column, row);
  // T opens a screen of its own, not a field: it stands out in colour 3.
  Print(key == 'T' ? C3 "%c" : C2 "%c", key);
}

}  // namespace

void DrawEditOverlay() {
  for (const OverlayRow& row : kOverlayRows) {
    PrintKey(2, row.row, row.left);
    if (row.right != 0) PrintKey(49, row.row, row.right);
  }
  GotoXY(2, 20);
  Print(C7 " Some options require numeric input" C4 "," C7 " others don't" C4 "," C7
           " and some are toggleable ! \n");
  GotoXY(2, 21);
  Print(C7 " Press" C2 " A " C7 "to " C2 "Z " C7 "or" C2 " 1 " C7 "to" C2 " 3 " C7
           "to change the corresponding data" C4 "," C7 "     Or " C1 "ESC" C7 " to exit\n");
}
