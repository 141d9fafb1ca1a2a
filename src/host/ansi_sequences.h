// The ANSI sequences the renderer builds, and how many bytes each takes,
// so that it can choose the shortest way to a cell.
#pragma once

#include <string>

// The columns a screen coordinate (1 to 999) takes.
constexpr int CoordinateDigits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }
void AppendNumber(std::string& out, int n);
// ESC [ n final (a cursor move of n), with n left out where it is 1.
int RelativeLength(int n);
void AppendRelative(std::string& out, int n, char final);
// CUP to column and row, with what is 1 left out.
int CupLength(int column, int row);
void AppendCup(std::string& out, int column, int row);
// Colour code n is bold foreground 3n on a black background; once that is
// established only the foreground changes.
inline constexpr int kShortSgrLength = 5;  // ESC [ 3 n m
inline constexpr int kFullSgrLength = 12;  // ESC [ 0 ; 1 ; 3 n ; 4 0 m
void AppendSgr(std::string& out, int colour, bool full);
