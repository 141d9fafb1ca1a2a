#include <algorithm>
#include <cstdint>
#include <cstring>

#include "editor/editor.h"
#include "flags/access_flags.h"
#include "host/services.h"
#include "records/shown_text.h"
#include "screens/field_layout.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

namespace {

constexpr char kEditKeys[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234\x1B";

struct TextFieldLine {
  const FieldLayout* layout;
  int maxLength;
  int mode;
  char* field;
  std::size_t fieldSize;
};

// A text field's line, its place taken from the layout while compiling.
template <std::size_t N>
consteval TextFieldLine Text(char key, int maxLength, int mode, char (&field)[N]) {
  return TextFieldLine{&FieldOf(key), maxLength, mode, field, N};
}

enum class NumberKind { level, screenHeight, netmailCredit, expirationLevel };

// A number field's line: where it is, how long its entry may be, which
// field it stores into, and the field's name and range for the message
// that refuses an entry outside it.
struct NumberFieldLine {
  const FieldLayout* layout;
  int maxLength;
  NumberKind kind;
  const char* name;
  std::int64_t minimum;
  std::int64_t maximum;
};

consteval NumberFieldLine Number(char key, int maxLength, NumberKind kind, const char* name, std::int64_t minimum,
                                 std::int64_t maximum) {
  return NumberFieldLine{&FieldOf(key), maxLength, kind, name, minimum, maximum};
}

void PrintPrompt(const FieldLayout& field) {
  // The credit and expiration level prompts show their key in colour 2.
  if (field.value == FieldValue::netmailCredit || field.value == FieldValue::expirationLevel) {
    Print(C2 "%c " C3 "%s" C7 ":", field.key, field.label);
  } else {
    Print(C1 "%c " C3 "%s" C7 ":", field.key, field.label);
  }
}

// Copies an entry into a text field; nothing is written past the field's
// bytes, so a phone entry of 16 characters keeps its first 15.
void StoreText(char* field, std::size_t size, const char* text) {
  const std::size_t length = std::min(std::strlen(text), size - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

// The longest text field, and room for its shown copy.
constexpr std::size_t kLongestText = sizeof UserRecord{}.comment;

void EditTextField(const TextFieldLine& line) {
  const FieldLayout& layout = *line.layout;
  GotoXY(layout.keyColumn, layout.row);
  PrintPrompt(layout);
  InputLine(inputBuffer, line.maxLength, line.mode);
  if (std::strcmp(inputBuffer, "") != 0) {
    StoreText(line.field, line.fieldSize, inputBuffer);
    recordChanged = 1;
  }
  GotoXY(layout.keyColumn, layout.row);
  // The password is never shown: its line gets the mask. Other texts are
  // shown with their code bytes as stand-ins.
  char shown[kLongestText + 1];
  if (line.field == userRecord.password) {
    std::strcpy(shown, kPasswordMask);
  } else {
    CopyShownText(shown, line.field, line.fieldSize);
  }
  Print(C2 "%c " C7 "%s" C3 " %-*.*s\r", layout.key, layout.label, layout.editWidth, layout.editWidth, shown);
  std::strcpy(inputBuffer, "");
}

// The columns of a right-hand value's edit line up to the blanks before
// the right frame, so that a value narrower than the one the view showed
// leaves none of its digits behind.
int RightValueColumns(const FieldLayout& layout) {
  return layout.keyColumn == kRightKeyColumn ? kFrameRightColumn - layout.ValueColumn() : layout.editWidth;
}

// The entry of a number field as a whole number: an optional '-', then
// digits and nothing else. False for a sign alone, an empty text or more
// digits than any field takes.
bool WholeNumber(const char* text, std::int64_t& value) {
  const bool negative = text[0] == '-';
  const char* digit = negative ? text + 1 : text;
  if (*digit == '\0') return false;
  constexpr int kMostDigits = 18;  // far beyond any field, within 64 bits
  std::int64_t magnitude = 0;
  for (int count = 0; *digit != '\0'; ++digit, ++count) {
    if (*digit < '0' || *digit > '9' || count == kMostDigits) return false;
    magnitude = magnitude * 10 + (*digit - '0');
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// The row under the view, where edit mode says why an entry was refused:
// the text in colour 3, blanked to the end of its 79 columns.
void ShowEntryRefused(const char* text) {
  GotoXY(kFrameLeftColumn, kViewLastRow + 1);
  Print(C3 "%-79.79s", text);
}

// The row under the view blank again, as edit mode found it.
void ClearEntryRefused() {
  GotoXY(kFrameLeftColumn, kViewLastRow + 1);
  Print(C7 "%79s", "");
}

void StoreNumber(NumberKind kind, std::int64_t value) {
  switch (kind) {
    case NumberKind::level:
      userRecord.level.Set(static_cast<std::uint16_t>(value));
      break;
    case NumberKind::screenHeight:
      userRecord.screenHeight.Set(static_cast<std::int16_t>(value));
      break;
    case NumberKind::netmailCredit:
      userRecord.netmailCredit.Set(static_cast<std::uint32_t>(value));
      break;
    case NumberKind::expirationLevel:
      userRecord.expirationLevel.Set(static_cast<std::uint16_t>(value));
      break;
  }
}

// A number outside the field's range, or a sign without digits, is
// refused with the field's range on the row under the view and the entry
// is offered again; the field keeps its value until a number in range
// comes, and Enter alone or Escape leaves it as it was.
void EditNumberField(const NumberFieldLine& line) {
  const FieldLayout& layout = *line.layout;
  bool refused = false;
  for (;;) {
    GotoXY(layout.keyColumn, layout.row);
    PrintPrompt(layout);
    InputLine(inputBuffer, line.maxLength, kInputNumber);
    if (std::strcmp(inputBuffer, "") == 0) break;
    std::int64_t value = 0;
    if (WholeNumber(inputBuffer, value) && value >= line.minimum && value <= line.maximum) {
      StoreNumber(line.kind, value);
      recordChanged = 1;
      break;
    }
    char message[96];
    FormatText(message, sizeof message, "%s must be a whole number %lld to %lld", line.name,
               static_cast<long long>(line.minimum), static_cast<long long>(line.maximum));
    ShowEntryRefused(message);
    refused = true;
  }
  if (refused) ClearEntryRefused();
  GotoXY(layout.keyColumn, layout.row);
  char number[16];
  switch (line.kind) {
    case NumberKind::level:
      FormatText(number, sizeof number, "%u", static_cast<unsigned>(userRecord.level.Get()));
      break;
    case NumberKind::screenHeight:
      FormatText(number, sizeof number, "%d", static_cast<int>(userRecord.screenHeight.Get()));
      break;
    case NumberKind::netmailCredit:
      FormatText(number, sizeof number, "%u", static_cast<unsigned>(userRecord.netmailCredit.Get()));
      break;
    case NumberKind::expirationLevel:
      FormatText(number, sizeof number, "%u", static_cast<unsigned>(userRecord.expirationLevel.Get()));
      break;
  }
  // Left-aligned in at least the edit width, and whole.
  Print(C2 "%c " C7 "%s" C3 " %-*s\r", layout.key, layout.label, RightValueColumns(layout), number);
  std::strcpy(inputBuffer, "");
}

constexpr TextFieldLine kTextFields[] = {
    Text('A', 33, kInputText, moduleState.userRecord.name),
    Text('C', 33, kInputText, moduleState.userRecord.alias),
    Text('E', 15, kInputSecret, moduleState.userRecord.password),
    Text('G', 25, kInputText, moduleState.userRecord.city),
    Text('I', 25, kInputText, moduleState.userRecord.state),
    Text('K', 25, kInputText, moduleState.userRecord.country),
    Text('M', 50, kInputText, moduleState.userRecord.address1),
    Text('N', 50, kInputText, moduleState.userRecord.address2),
    Text('O', 33, kInputText, moduleState.userRecord.address3),
    Text('Q', 33, kInputText, moduleState.userRecord.forwardTo),
    Text('3', 63, kInputText, moduleState.userRecord.comment),
    Text('B', 16, kInputSecret, moduleState.userRecord.voicePhone),
    Text('D', 16, kInputSecret, moduleState.userRecord.dataPhone),
    Text('F', 16, kInputSecret, moduleState.userRecord.faxPhone),
};

constexpr NumberFieldLine kNumberFields[] = {
    Number('S', 6, NumberKind::level, "Level", 0, 65535),
    Number('W', 4, NumberKind::screenHeight, "Screen height", -32768, 32767),
    Number('V', 7, NumberKind::netmailCredit, "Netmail credit", 0, 4294967295),
    Number('2', 7, NumberKind::expirationLevel, "Expiration level", 0, 65535),
};

// The line of a field key, found while compiling: a key without a line
// does not build, so the dispatch below cannot miss at run time.
consteval const TextFieldLine& TextField(char key) {
  for (const TextFieldLine& line : kTextFields) {
    if (line.layout->key == key) return line;
  }
  field_layout_detail::NoFieldHasThisKey();
  return kTextFields[0];
}

consteval const NumberFieldLine& NumberField(char key) {
  for (const NumberFieldLine& line : kNumberFields) {
    if (line.layout->key == key) return line;
  }
  field_layout_detail::NoFieldHasThisKey();
  return kNumberFields[0];
}

// The access-flag editors on the rows of their sets.
void EditFlagSet(AccessFlags& set, const FieldLayout& layout) {
  EditAccessFlags(set, layout.keyColumn, layout.row, layout.key, layout.label);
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
  if (KeyIs('U')) EditFlagSet(userRecord.accessFlags, FieldOf('U'));
  if (KeyIs('W')) EditNumberField(NumberField('W'));
  if (KeyIs('Y')) EditFlagSet(userRecord.exFlagsOn, FieldOf('Y'));
  if (KeyIs('1')) EditFlagSet(userRecord.exFlagsOff, FieldOf('1'));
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
