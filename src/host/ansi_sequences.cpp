/*
 * Appends cursor and colour sequences to a string. The length functions count the same bytes
 * without building them, so a sequence and its length must change together.
 */
#include "host/ansi_sequences.h"

void AppendNumber(std::string& out, int n) {
  // Digits come lowest first and are appended in reverse; n has at most four.
  char digits[4];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) out.push_back(digits[--count]);
}

int RelativeLength(int n) { return n == 1 ? 3 : 3 + CoordinateDigits(n); }
void AppendRelative(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) AppendNumber(out, n);
  out.push_back(final);
}

int CupLength(int column, int row) {
  if (column == 1 && row == 1) return 3;
  return 3 + CoordinateDigits(row) + (column > 1 ? 1 + CoordinateDigits(column) : 0);
}
void AppendCup(std::string& out, int column, int row) {
  out += "\x1b[";
  // Row 1 is still written before a column: column 10 gives ESC [ 1 ; 10 H, 7 bytes.
  if (column != 1 || row != 1) AppendNumber(out, row);
  if (column != 1) {
    out.push_back(';');
    AppendNumber(out, column);
  }
  out.push_back('H');
}

void AppendSgr(std::string& out, int colour, bool full) {
  out += full ? "\x1b[0;1;3" : "\x1b[3";
  out.push_back(static_cast<char>('0' + colour));
  out += full ? ";40m" : "m";
}
