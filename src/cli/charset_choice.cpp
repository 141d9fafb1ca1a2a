/*
 * Picks the charset from the first source that settles it: the TERM name, then the terminal's own
 * answer, then the locale's codeset.
 */
#include "cli/charset_choice.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

Charset DefaultCharset(const std::function<std::optional<Charset>()>& askTerminal) {
  if (const char* term = std::getenv("TERM")) {
    const std::string_view t = term;
    if (t == "syncterm" || t == "ansi-bbs" || t == "ansi" || t == "scoansi" || t == "pcansi") return Charset::cp437;
  }
  if (askTerminal) {
    if (const std::optional<Charset> answer = askTerminal()) return *answer;
  }
  // A program starts in the "C" locale; without this call nl_langinfo would not report the user's
  // codeset.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  return utf8 ? Charset::utf8 : Charset::cp437;
}
