// What the history's two screens share: their frame, their status line and
// its messages, and the undo question.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/services.h"

// Rows 3 to 21, between the frame's top two rows and its bottom.
inline constexpr int kHistoryLines = 19;
inline constexpr int kHistoryFirstLine = 3;
// The columns inside the frame, 2 to 78.
inline constexpr int kHistoryInnerWidth = 77;
// Room for a message of the status line, its terminator included.
inline constexpr std::size_t kHistoryMessageSize = 80;

// The columns a text with colour codes takes: the codes take none.
constexpr int ShownWidth(const char* text) {
  int width = 0;
  for (; *text != '\0'; ++text) {
    if (*text < 0x01 || *text > 0x07) ++width;
  }
  return width;
}

// Clears the screen and draws row 1, the frame's top with "History of
// Record NNNN" for the record at index.
void DrawHistoryTitle(std::int32_t index);
// The frame's bottom on row 22.
void DrawHistoryBottom();
// A node number in at most five columns, "?" when it has more digits or is
// negative (no journal this program writes has such a node); out holds 6
// bytes.
void NodeText(std::int32_t node, char* out);
// Row 25: " Entry K of N" for entry k (0-based) of count, and hints (with
// their colour codes) at the right end; or, when
// message is not empty, the message instead, in the error line's colours:
// its cause up to the colon in colour 1, the colon in colour 7, the rest in
// colour 3. Leaves the cursor at column 1 of row 23.
void DrawHistoryStatus(std::int32_t k, std::int32_t count, const char* hints, const char* message);
// Asks "Undo this change ?? (y/N)" on row 23; on yes undoes entry k of the
// history last read. The host's word on it goes to message (of
// kHistoryMessageSize bytes), empty when the sysop said no. True when it
// was undone.
bool AskAndUndo(std::int32_t k, char* message);
// Copies a message (cut to kHistoryMessageSize - 1 bytes) into message.
void KeepMessage(char* message, const char* text);

enum class EntryViewEnd { back, undone };
// Shows entry k (0-based, of count) of the history of the record at index
// whole, one changed field a line, until Escape or an undo of it; message
// (kHistoryMessageSize bytes) holds what the undo's host said.
EntryViewEnd ShowHistoryEntry(std::int32_t index, std::int32_t k, std::int32_t count, char* message);
