/*
 * Turns small numeric values into fixed display texts through constant tables. The setters copy
 * into text buffers shared with the record view, while the protocol lookups return table entries
 * directly.
 */
#include "screens/choice_texts.h"

#include <cstring>

#include "screens/text_codes.h"
#include "state/module_state.h"

namespace {

// Padded to eight columns, so a shorter text covers a longer one on screen.
constexpr const char* kSexTexts[] = {"UNKNOWN ", "MALE    ", "FEMALE  "};
constexpr const char* kDateFormatTexts[] = {
    C3 "MM" C7 "/" C3 "DD" C7 "/" C3 "YY  ",
    C3 "YY" C7 "/" C3 "DD" C7 "/" C3 "MM  ",
    C3 "DD" C7 "/" C3 "MM" C7 "/" C3 "YY  ",
};
constexpr const char* kLogLevelTexts[] = {"FRIEND    ", "NORMAL    ", "SUSPICIOUS", "DANGEROUS "};
constexpr const char* kProtocolTexts[] = {"X-MODEM   ", "Y-MODEM   ", "Z-MODEM   ", "ZEDZAP 8k "};
constexpr char kProtocolLetters[] = {'X', 'Y', 'Z', 'A'};

template <std::size_t N, std::size_t M>
void Choose(char (&text)[N], const char* const (&texts)[M], unsigned value) {
  // The buffer must hold the longest entry plus its terminator, since strcpy checks no size.
  if (value < M) std::strcpy(text, texts[value]);
}

}  // namespace

void SetSexText(unsigned value) { Choose(sexText, kSexTexts, value); }
void SetDateFormatText(unsigned value) { Choose(dateFormatText, kDateFormatTexts, value); }
void SetLogLevelText(unsigned value) { Choose(logLevelText, kLogLevelTexts, value); }
const char* ProtocolText(int row) { return kProtocolTexts[row]; }
char ProtocolLetter(int row) { return kProtocolLetters[row]; }
