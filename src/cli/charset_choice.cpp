/*
 * Settles the charset in two stages. What TERM says decides whether the terminal is asked at all;
 * then the answer, or its absence, is weighed against those facts, the locale and the line
 * drawing. The functions share no state of their own: facts and answer pass through the caller.
 */
#include "cli/charset_choice.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/charset_probe.h"

std::optional<LineDrawing> TermLineDrawing() {
  const char* term = std::getenv("TERM");
  return TerminfoLineDrawing(term != nullptr ? term : "");
}

CharsetFacts FindTermFacts(TerminalLink link) {
  CharsetFacts facts;
  facts.link = link;
  if (const char* term = std::getenv("TERM")) {
    const std::string_view t = term;
    // Whole names only: a TERM of "ansi-256color" does not count.
    facts.bbsTerminal = t == "syncterm" || t == "ansi-bbs" || t == "ansi" || t == "scoansi" || t == "pcansi";
  }
  return facts;
}

bool ChoiceNeedsLocalFacts(TerminalLink link, std::optional<Charset> answer) {
  // An empty answer also differs from utf8, so a silent tty needs the facts too.
  return link == TerminalLink::tty && answer != Charset::utf8;
}

CharsetFacts FindCharsetFacts(TerminalLink link, bool lineDrawing) {
  CharsetFacts facts = FindTermFacts(link);
  facts.lineDrawing = lineDrawing;
  // Must precede nl_langinfo, which reports the current locale; the change is process-wide.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  facts.utf8Locale = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  return facts;
}

bool AsksTerminal(const CharsetFacts& facts) {
  switch (facts.link) {
    case TerminalLink::tty:
      return !facts.bbsTerminal;
    case TerminalLink::telnet:
      return true;
    case TerminalLink::pipe:
      break;
  }
  return false;
}

int AnswerTimeoutMs(TerminalLink link, int escapeDelayMs) {
  if (link == TerminalLink::tty) return kCharsetProbeTimeoutMs;
  // A longer escape delay extends the wait; a shorter one never cuts it below kDoorEscapeDelayMs.
  return std::max(kDoorEscapeDelayMs, escapeDelayMs);
}

Charset AutoCharset(const CharsetFacts& facts, std::optional<Charset> answer) {
  // The caller of a door: TERM and the locale are the board's, not the
  // caller's; its terminal is a BBS terminal unless it says UTF-8.
  if (facts.link == TerminalLink::telnet) return answer == Charset::utf8 ? Charset::utf8 : Charset::cp437;
  if (facts.bbsTerminal) return Charset::cp437;
  if (answer == Charset::utf8) return Charset::utf8;
  // Silence only: a tty answering cp437 under a UTF-8 locale goes on to acs or cp437.
  if (!answer && facts.utf8Locale) return Charset::utf8;
  return facts.lineDrawing && facts.link == TerminalLink::tty ? Charset::acs : Charset::cp437;
}
