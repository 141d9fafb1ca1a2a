// The charset to send a terminal when no option decides it (`auto`).
#pragma once

#include <optional>

#include "host/keys.h"
#include "host/line_drawing.h"
#include "host/terminal.h"
#include "records/cp437.h"

// What the choice rests on besides the terminal's own answer.
struct CharsetFacts {
  TerminalLink link = TerminalLink::tty;
  bool bbsTerminal = false;  // TERM names a BBS terminal
  bool lineDrawing = false;  // TERM's terminfo entry draws lines of its own
  bool utf8Locale = false;   // the locale's character set is UTF-8
};

// The facts of this process: its TERM and its locale, with lineDrawing as
// the caller found it in terminfo.
CharsetFacts FindCharsetFacts(TerminalLink link, bool lineDrawing);

// The line drawing of the terminal that TERM names, as terminfo has it;
// none without TERM.
std::optional<LineDrawing> TermLineDrawing();

// What TERM tells alone (bbsTerminal): enough for AsksTerminal.
CharsetFacts FindTermFacts(TerminalLink link);

// Whether AutoCharset's choice on answer rests on the locale and on
// terminfo: only on a tty whose terminal did not say UTF-8. Looking them
// up costs a start more than the rest of its choices.
bool ChoiceNeedsLocalFacts(TerminalLink link, std::optional<Charset> answer);

// Whether the terminal is asked what it speaks: a tty that is no BBS
// terminal, and a door caller's terminal on a telnet socket. A door on a
// pipe is never asked.
bool AsksTerminal(const CharsetFacts& facts);

// How long the terminal has to answer: a door's caller is reached over a
// link at least as slow as the one its keys come over.
int AnswerTimeoutMs(TerminalLink link, int escapeDelayMs);

// The charset a terminal most likely wants, given its answer (utf8, or
// cp437 for a terminal of single-byte glyphs; none when it did not answer
// or answered neither). BBS terminals, and a door caller whose terminal
// does not speak UTF-8, take code page 437 as it is; any other terminal
// of single-byte glyphs gets its own line drawing (acs) when it has one.
// A terminal that does not answer follows the locale.
Charset AutoCharset(const CharsetFacts& facts, std::optional<Charset> answer);
