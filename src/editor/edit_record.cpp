#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "flags/access_flags.h"
#include "host/services.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

namespace {

constexpr char kEditKeys[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234\x1B";

struct TextFieldLine {
  char key;
  int column;
  int row;
  const char* label;  // 11 characters
  int maxLength;
  int mode;
  char* field;
  std::size_t fieldSize;
  int redrawWidth;
};

template <std::size_t N>
constexpr TextFieldLine Text(char key, int column, int row, const char* label, int maxLength, int mode,
                             char (&field)[N], int redrawWidth) {
  return TextFieldLine{key, column, row, label, maxLength, mode, field, N, redrawWidth};
}

enum class NumberKind { level, screenHeight, netmailCredit, expirationLevel };

struct NumberFieldLine {
  char key;
  int column;
  int row;
  const char* label;
  int maxLength;
  NumberKind kind;
};

void PrintPrompt(char key, const char* label) {
  // The credit and expiration level prompts show their key in colour 2.
  if (key == 'V' || key == '2') {
    Print(C2 "%c " C3 "%s" C7 ":", key, label);
  } else {
    Print(C1 "%c " C3 "%s" C7 ":", key, label);
  }
}

// Copies an entry into a text field; nothing is written past the field's
// bytes, so a phone entry of 16 characters keeps its first 15.
void StoreText(char* field, std::size_t size, const char* text) {
  const std::size_t length = std::min(std::strlen(text), size - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

void EditTextField(const TextFieldLine& line) {
  GotoXY(line.column, line.row);
  PrintPrompt(line.key, line.label);
  InputLine(inputBuffer, line.maxLength, line.mode);
  if (std::strcmp(inputBuffer, "") != 0) {
    StoreText(line.field, line.fieldSize, inputBuffer);
    recordChanged = 1;
  }
  GotoXY(line.column, line.row);
  // The password is never shown: its line gets the mask.
  const char* value = line.field == userRecord.password ? kPasswordMask : line.field;
  Print(C2 "%c " C7 "%s" C3 " %-*.*s\r", line.key, line.label, line.redrawWidth, line.redrawWidth, value);
  std::strcpy(inputBuffer, "");
}

void EditNumberField(const NumberFieldLine& line) {
  GotoXY(line.column, line.row);
  PrintPrompt(line.key, line.label);
  InputLine(inputBuffer, line.maxLength, 3);
  if (std::strcmp(inputBuffer, "") != 0) {
    const long value = std::strtol(inputBuffer, nullptr, 10);
    switch (line.kind) {
      case NumberKind::level:
        userRecord.level.Set(static_cast<std::uint16_t>(value));
        break;
      case NumberKind::screenHeight:
        userRecord.screenHeight.Set(static_cast<std::int16_t>(value));
        break;
      case NumberKind::netmailCredit:
        userRecord.netmailCredit.Set(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
        break;
      case NumberKind::expirationLevel:
        userRecord.expirationLevel.Set(static_cast<std::uint16_t>(value));
        break;
    }
    recordChanged = 1;
  }
  GotoXY(line.column, line.row);
  switch (line.kind) {
    case NumberKind::level:
      Print(C2 "%c " C7 "%s" C3 " %-6u\r", line.key, line.label, static_cast<unsigned>(userRecord.level.Get()));
      break;
    case NumberKind::screenHeight:
      Print(C2 "%c " C7 "%s" C3 " %-6d\r", line.key, line.label, static_cast<int>(userRecord.screenHeight.Get()));
      break;
    case NumberKind::netmailCredit:
      Print(C2 "%c " C7 "%s" C3 " %-6u\r", line.key, line.label,
            static_cast<unsigned>(userRecord.netmailCredit.Get()));
      break;
    case NumberKind::expirationLevel:
      Print(C2 "%c " C7 "%s" C3 " %-6u\r", line.key, line.label,
            static_cast<unsigned>(userRecord.expirationLevel.Get()));
      break;
  }
  std::strcpy(inputBuffer, "");
}

const TextFieldLine kTextFields[] = {
    Text('A', 2, 2, "User Name..", 33, 1, moduleState.userRecord.name, 32),
    Text('C', 2, 3, "Alias......", 33, 1, moduleState.userRecord.alias, 32),
    Text('E', 2, 4, "Password...", 15, 2, moduleState.userRecord.password, 16),
    Text('G', 2, 5, "City.......", 25, 1, moduleState.userRecord.city, 26),
    Text('I', 2, 6, "State......", 25, 1, moduleState.userRecord.state, 26),
    Text('K', 2, 7, "Country....", 25, 1, moduleState.userRecord.country, 26),
    Text('M', 2, 8, "Address 1..", 50, 1, moduleState.userRecord.address1, 51),
    Text('N', 2, 9, "Address 2..", 50, 1, moduleState.userRecord.address2, 51),
    Text('O', 2, 10, "Address 3..", 33, 1, moduleState.userRecord.address3, 32),
    Text('Q', 2, 11, "ForwardTo..", 33, 1, moduleState.userRecord.forwardTo, 32),
    Text('3', 2, 17, "Comment....", 63, 1, moduleState.userRecord.comment, 63),
    Text('B', 49, 2, "VoicePhone.", 16, 2, moduleState.userRecord.voicePhone, 16),
    Text('D', 49, 3, "DataPhone..", 16, 2, moduleState.userRecord.dataPhone, 16),
    Text('F', 49, 4, "FaxPhone...", 16, 2, moduleState.userRecord.faxPhone, 16),
};

const NumberFieldLine kNumberFields[] = {
    {'S', 2, 12, "Level......", 6, NumberKind::level},
    {'W', 2, 14, "Scr.Height.", 4, NumberKind::screenHeight},
    {'V', 49, 13, "Netm.Credit", 7, NumberKind::netmailCredit},
    {'2', 49, 16, "Exp. Level.", 7, NumberKind::expirationLevel},
};

const TextFieldLine& TextField(char key) {
  for (const TextFieldLine& line : kTextFields) {
    if (line.key == key) return line;
  }
  std::abort();
}

const NumberFieldLine& NumberField(char key) {
  for (const NumberFieldLine& line : kNumberFields) {
    if (line.key == key) return line;
  }
  std::abort();
}

// Whether lastKey is key: a letter in either case, a digit or Escape as is.
bool KeyIs(char key) {
  if (key >= 'A' && key <= 'Z') return lastKey == key || lastKey == key - 'A' + 'a';
  return lastKey == key;
}

// One pass over the handlers, always in this order: the left column of the
// overlay top to bottom, the right column top to bottom, then Escape. Every
// handler whose key matches runs; a handler that reads keys of its own
// leaves lastKey at -1 (or, the setup flags, at Escape) for the tests after
// it.
void DispatchPass() {
  if (KeyIs('A')) EditTextField(TextField('A'));
  if (KeyIs('C')) EditTextField(TextField('C'));
  if (KeyIs('E')) EditTextField(TextField('E'));
  if (KeyIs('G')) EditTextField(TextField('G'));
  if (KeyIs('I')) EditTextField(TextField('I'));
  if (KeyIs('K')) EditTextField(TextField('K'));
  if (KeyIs('M')) EditTextField(TextField('M'));
  if (KeyIs('N')) EditTextField(TextField('N'));
  if (KeyIs('O')) EditTextField(TextField('O'));
  if (KeyIs('Q')) EditTextField(TextField('Q'));
  if (KeyIs('S')) EditNumberField(NumberField('S'));
  if (KeyIs('U')) EditFlags();
  if (KeyIs('W')) EditNumberField(NumberField('W'));
  if (KeyIs('Y')) EditExFlagsOn();
  if (KeyIs('1')) EditExFlagsOff();
  if (KeyIs('3')) EditTextField(TextField('3'));
  if (KeyIs('B')) EditTextField(TextField('B'));
  if (KeyIs('D')) EditTextField(TextField('D'));
  if (KeyIs('F')) EditTextField(TextField('F'));
  if (KeyIs('H')) EditBirthDate();
  if (KeyIs('J')) CycleSex();
  if (KeyIs('L')) CycleDateFormat();
  if (KeyIs('R')) CycleLogLevel();
  if (KeyIs('T')) OpenSetupFlags();
  if (KeyIs('V')) EditNumberField(NumberField('V'));
  if (KeyIs('X')) CycleDefaultProtocol();
  if (KeyIs('Z')) EditExpirationDate();
  if (KeyIs('2')) EditNumberField(NumberField('2'));
  if (KeyIs('\x1B')) LeaveEditMode();
}

}  // namespace

void EditRecord() {
  while (loopDone == 0) {
    lastKey = static_cast<std::int16_t>(WaitKey(kEditKeys));
    DispatchPass();
  }
  loopDone = 0;
}
