// Text from outside (an input line, a journal, a setup flag name) as a
// message on a terminal quotes it. Such text must never act on the
// terminal that shows the message, split the message into lines of its own
// making, or make the message as long as itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How many characters of a quoted text are shown before it is cut.
inline constexpr std::size_t kQuotedCharacters = 60;

// text with every control byte (0x00..0x1F and DEL), every C1 control in
// UTF-8 form (U+0080..U+009F) and every byte that is not UTF-8 shown as
// \xNN, a backslash doubled; cut after kQuotedCharacters characters of what
// it shows, with "…" after it.
std::string QuotedInput(std::string_view text);

// A whole message made safe for one line: the same bytes shown as \xNN, but
// nothing doubled and nothing cut, for a message whose quoted parts were
// made with QuotedInput already (and as a net under those that were not).
std::string WithoutControls(std::string_view text);

// The longest line a message makes on standard error, in bytes.
inline constexpr std::size_t kLongestMessageBytes = 300;

// A line of a message as the program writes it: WithoutControls, and cut
// with "…" where it would be longer than kLongestMessageBytes (at the start
// of a character), so that no message is longer whatever it quotes.
std::string MessageLine(std::string_view text);
