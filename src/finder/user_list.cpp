#include "finder/user_list.h"

#include <algorithm>
#include <cstring>

#include "finder/finder_parts.h"
#include "state/module_state.h"
#include "host/services.h"
#include "records/shown_text.h"
#include "records/user_record.h"
#include "screens/text_codes.h"

namespace {

// Rows 3 to 21, between the header and the bottom frame.
constexpr int kLines = 19;
constexpr KeyHint kListHints[] = {
    {"<\xC4\xD9", "Show"}, {"/", "Find"}, {"N", "Next"}, {"P", "Prev"}, {"Esc", "Back"}, {"?", "Help"},
};
// The browse keys, which the host also takes from the cursor keys; F1
// comes as '?'.
constexpr char kListWaitKeys[] = "+-123789/nNpP?\x1B\x0D";

// The records of one page, as one run reads them.
std::uint8_t pageBuffer[kLines * kUserRecordSize];

enum class Line { none, shown, unreadable };

struct Page {
  Line lines[kLines];
  UserRecord records[kLines];
};

void CopyRecord(UserRecord& record, const std::uint8_t* bytes, std::size_t stride) {
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.Bytes(), bytes, std::min(stride, sizeof record));
}

// Reads the records top.. of the page: those the base holds, and which of
// them could not be read.
void ReadPage(Page& page, std::int32_t top) {
  for (Line& line : page.lines) line = Line::none;
  std::size_t stride = kUserRecordSize;
  const std::int32_t got = ReadUserRun(pageBuffer, sizeof pageBuffer, top, kLines, &stride);
  if (got >= 0) {
    for (std::int32_t k = 0; k < got && k < kLines; ++k) {
      CopyRecord(page.records[k], pageBuffer + static_cast<std::size_t>(k) * stride, stride);
      page.lines[k] = Line::shown;
    }
    return;
  }
  // One of them cannot be read: each on its own.
  for (std::int32_t k = 0; k < kLines; ++k) {
    const std::int32_t one = ReadUserRun(pageBuffer, sizeof pageBuffer, top + k, 1, &stride);
    if (one == 0) break;
    if (one < 0) {
      page.lines[k] = Line::unreadable;
    } else {
      CopyRecord(page.records[k], pageBuffer, stride);
      page.lines[k] = Line::shown;
    }
  }
}

bool Deleted(const UserRecord& record) { return (record.setupFlags.Get() & 1U) != 0; }

void DrawPage(const Page& page, std::int32_t top, std::int32_t highlight, std::int32_t count) {
  // The number's column grows for bases of ten million records and more,
  // and the name's column gives it the room.
  const int numberWidth = std::max(7, Digits(count));
  const int nameWidth = 32 - numberWidth;
  Print(C4 CLEAR_SCREEN FRAME_TOP_LEFT "%.*s " C7 "User List" C4 " %.*s" FRAME_TOP_RIGHT "\n", 31, kFrameRule, 35,
        kFrameRule);
  Print(C4 FRAME_VERTICAL C7 " %*s %-*s %-16s %-14s %5s %-3s " C4 FRAME_VERTICAL "\n", numberWidth, "Record",
        nameWidth, "Name", "Alias", "City", "Level", "Del");
  for (int k = 0; k < kLines; ++k) {
    const std::int32_t index = top + k;
    if (page.lines[k] == Line::none) {
      Print(C4 FRAME_VERTICAL "%77s" FRAME_VERTICAL "\n", "");
      continue;
    }
    const bool lit = index == highlight;
    // ">" shows alike in every charset; a glyph of the control range would
    // not reach a terminal that takes code page 437 bytes.
    const char* marker = lit ? C1 ">" : " ";
    const char* number = lit ? C2 : C6;
    const char* text = lit ? C2 : C3;
    if (page.lines[k] == Line::unreadable) {
      Print(C4 FRAME_VERTICAL "%s%s%*d %s%-*s" C4 FRAME_VERTICAL "\n", marker, number, numberWidth,
            static_cast<int>(index + 1), text, 75 - numberWidth, "(could not be read)");
      continue;
    }
    const UserRecord& record = page.records[k];
    Print(C4 FRAME_VERTICAL "%s%s%*d %s%-*.*s %-16.16s %-14.14s %5u " C1 "%-3s " C4 FRAME_VERTICAL "\n", marker,
          number, numberWidth, static_cast<int>(index + 1), text, nameWidth, nameWidth, ShownText(record.name).text,
          ShownText(record.alias).text, ShownText(record.city).text, static_cast<unsigned>(record.level.Get()),
          Deleted(record) ? "Del" : "");
  }
  Print(C4 FRAME_BOTTOM_LEFT "%.*s" FRAME_BOTTOM_RIGHT "\n", 77, kFrameRule);
  const int lit = highlight - top;
  RecordWords words;
  words.deleted = lit >= 0 && lit < kLines && page.lines[lit] == Line::shown && Deleted(page.records[lit]);
  DrawStatusLine(highlight + 1, count, words, kListHints, std::size(kListHints));
}

Page page;

}  // namespace

void ShowUserList() {
  std::int32_t count = userCount();
  if (count <= 0) return;
  std::int32_t highlight = std::clamp(recordIndex, 0, count - 1);
  std::int32_t top = FitPageTop(highlight, highlight, count, kLines);
  char message[160] = "";
  for (;;) {
    // The base may grow or shrink while the list is up.
    count = userCount();
    if (count <= 0) {
      RedrawView();
      break;
    }
    highlight = std::clamp(highlight, 0, count - 1);
    top = FitPageTop(top, highlight, count, kLines);
    ReadPage(page, top);
    DrawPage(page, top, highlight, count);
    if (message[0] != '\0') ShowMessage(message);
    message[0] = '\0';
    lastKey = static_cast<std::int16_t>(WaitKey(kListWaitKeys));
    if (lastKey == '8' || lastKey == '-') {
      --highlight;
    } else if (lastKey == '2' || lastKey == '+') {
      ++highlight;
    } else if (lastKey == '9') {
      highlight -= kLines;
      top -= kLines;
    } else if (lastKey == '3') {
      highlight += kLines;
      top += kLines;
    } else if (lastKey == '7') {
      highlight = 0;
    } else if (lastKey == '1') {
      highlight = userCount() - 1;
    } else if (lastKey == '/' || lastKey == 'N' || lastKey == 'P') {
      const bool ask = lastKey == '/' || findText[0] == '\0';
      if (!ask || AskFindText()) {
        const ScanResult result = ScanForMatch(highlight, lastKey == 'P' ? -1 : 1);
        if (result.found >= 0) highlight = result.found;
        ScanOutcomeText(result, message, sizeof message);
      }
    } else if (lastKey == '?') {
      ShowKeysHelp(HelpScreen::list);  // the next pass draws the list again
    } else if (lastKey == 0x0D) {
      ShowRecordAt(highlight);
      break;
    } else if (lastKey == 0x1B) {
      // The view of the record shown before, from the buffer as it is.
      RedrawView();
      break;
    }
  }
  lastKey = -1;
}
