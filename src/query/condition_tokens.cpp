/*
 * Cuts a condition's expression into tokens, holding one at a time with the byte offset it starts
 * at. Next first saves how the token at hand was written, for After to use in a message, then
 * skips blanks and reads on from position_. Where no token can be formed it makes a bad one, whose
 * value is a phrase for what was expected, and jumps to the end of the text, so the next call
 * gives the end token.
 */
#include "query/condition_tokens.h"

#include "records/quoted_input.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The characters that end a bare word.
bool EndsWord(char c) {
  return IsBlank(c) || c == '(' || c == ')' || c == '"' || c == '=' || c == '!' || c == '<' || c == '>' || c == '~';
}

}  // namespace

std::string InQuotes(std::string_view text) { return "'" + QuotedInput(text) + "'"; }

std::size_t ConditionLexer::Column(std::size_t at) const {
  std::size_t column = 1;
  for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
    // Continuation bytes (10xxxxxx) add nothing, so a character of several bytes is one column: in
    // "é=" the '=' is at byte 2 and column 2.
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
  }
  return column;
}

std::string ConditionLexer::After(std::string_view what) const {
  if (!havePrevious_) return std::string(what);
  return std::string(what) + " after " + InQuotes(previous_);
}

void ConditionLexer::Next() {
  // The first call has no token to remember; without this test After would name an empty one.
  if (started_) {
    previous_ = token_.Shown();
    havePrevious_ = true;
  }
  started_ = true;
  std::size_t at = position_;
  while (at < text_.size() && IsBlank(text_[at])) ++at;
  token_ = Token{};
  token_.at = at;
  if (at >= text_.size()) {
    position_ = at;
    token_.at = text_.size();
    return;
  }
  const char c = text_[at];
  auto comparison = [&](std::size_t length, Comparison which) {
    token_.kind = TokenKind::comparison;
    token_.comparison = which;
    token_.value = std::string(text_.substr(at, length));
    position_ = at + length;
  };
  // A token of the one character.
  auto single = [&](TokenKind kind) {
    token_.kind = kind;
    token_.value = std::string(1, c);
    position_ = at + 1;
  };
  // The longer sign wins: "<=" is one token, while "< =" gives less and then equal.
  const bool equalsNext = at + 1 < text_.size() && text_[at + 1] == '=';
  switch (c) {
    case '(':
      return single(TokenKind::open);
    case ')':
      return single(TokenKind::close);
    case '~':
      return single(TokenKind::contains);
    case '=':
      return comparison(1, Comparison::equal);
    case '<':
      return equalsNext ? comparison(2, Comparison::lessOrEqual) : comparison(1, Comparison::less);
    case '>':
      return equalsNext ? comparison(2, Comparison::greaterOrEqual) : comparison(1, Comparison::greater);
    case '!':
      if (equalsNext) return comparison(2, Comparison::notEqual);
      token_.kind = TokenKind::bad;
      token_.value = "'!=', not a lone '!'";
      position_ = text_.size();
      return;
    case '"':
      return ReadText(at);
    default:
      break;
  }
  // The characters that end a word were all dealt with above, so a word has at least one byte and
  // position_ moves on.
  std::size_t end = at;
  while (end < text_.size() && !EndsWord(text_[end])) ++end;
  token_.kind = TokenKind::word;
  token_.value = std::string(text_.substr(at, end - at));
  position_ = end;
}

void ConditionLexer::ReadText(std::size_t at) {
  std::string value;
  std::size_t i = at + 1;
  for (;;) {
    if (i >= text_.size()) {
      token_.kind = TokenKind::bad;
      token_.at = text_.size();
      token_.value = "a '\"' to end the text begun at column " + std::to_string(Column(at));
      position_ = text_.size();
      return;
    }
    if (text_[i] == '"') {
      // A doubled quote is looked for before the text is ended: "a""b" is read as a"b, and ""
      // alone as an empty text.
      if (i + 1 < text_.size() && text_[i + 1] == '"') {
        value += '"';
        i += 2;
        continue;
      }
      break;
    }
    value += text_[i++];
  }
  token_.kind = TokenKind::text;
  token_.value = std::move(value);
  position_ = i + 1;
}
