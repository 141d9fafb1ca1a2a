// The finder's keys in the browse loop: go to a record number or name,
// find a text, the next and the previous match, and the user list.
#include <cstddef>
#include <cstring>

#include "finder/finder.h"
#include "finder/finder_parts.h"
#include "finder/user_list.h"
#include "state/module_state.h"
#include "host/services.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"

namespace {

// The length of a name, the longest text G takes.
constexpr int kNameLength = static_cast<int>(sizeof(UserRecord::name)) - 1;

// text without the blanks around it, in place.
void TrimBlanks(char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
  std::size_t start = 0;
  while (text[start] == ' ') ++start;
  std::memmove(text, text + start, length - start + 1);
}

bool AllDigits(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// Goes to the first record after the one shown (round the base, the one
// shown last) whose name starts with text, in any case.
void GoToName(const char* text) {
  std::uint8_t folded[kNameLength + 1];
  const std::size_t length = std::strlen(text);
  for (std::size_t i = 0; i < length; ++i) folded[i] = FoldCase(static_cast<std::uint8_t>(text[i]));
  const ScanResult result = ScanFor(recordIndex, 1, [&](const std::uint8_t* record, std::int32_t) {
    const std::uint8_t* name = record + offsetof(UserRecord, name);
    for (std::size_t i = 0; i < length; ++i) {
      if (name[i] == 0 || FoldCase(name[i]) != folded[i]) return false;
    }
    return true;
  });
  char notFound[64];
  FormatText(notFound, sizeof notFound, "No name starts with: %s", text);
  char message[160];
  ScanOutcomeText(result, notFound, message, sizeof message);
  if (result.found >= 0) {
    ShowRecordAt(result.found);
  } else {
    RedrawView();
  }
  if (message[0] != '\0') ShowMessage(message);
}

void GoToRecord() {
  const std::int32_t count = userCount();
  if (count <= 0) return;
  char prompt[64];
  FormatText(prompt, sizeof prompt, C1 "G" C3 "o to record (1-%d)" C7 ":" C3 " ", static_cast<int>(count));
  ShowPrompt(prompt);
  InputLine(inputBuffer, kNameLength, kInputText);
  TrimBlanks(inputBuffer);
  if (inputBuffer[0] == '\0') {
    RedrawView();
    return;
  }
  // Digits are a record's number; any other text the start of a name.
  if (!AllDigits(inputBuffer)) {
    GoToName(inputBuffer);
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
    FormatText(message, sizeof message, "There is no record %s: the records are 1 to %d", inputBuffer,
               static_cast<int>(now));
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
