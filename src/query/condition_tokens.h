// The tokens of a condition's expression, read one at a time: words, quoted
// texts, comparisons, '~', parentheses, and the token that cannot be read,
// which says what was expected in its place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "query/condition_program.h"

enum class TokenKind { word, text, comparison, contains, open, close, end, bad };

struct Token {
  TokenKind kind = TokenKind::end;
  std::size_t at = 0;     // its first byte in the expression
  std::string value;      // a word or a text as meant (quotes taken off), a comparison's sign;
                          // for a token that is none, what was expected there
  Comparison comparison = Comparison::equal;

  // The token as the sysop wrote it, for a message.
  std::string Shown() const {
    if (kind == TokenKind::text) return "\"" + value + "\"";
    return value;
  }
};

// text in single quotes, as a message quotes what the sysop wrote.
std::string InQuotes(std::string_view text);

class ConditionLexer {
 public:
  explicit ConditionLexer(std::string_view text) : text_(text) {}

  // Reads the next token (one that cannot be read as a bad token, which
  // says what was expected).
  void Next();
  // The token at hand; the same object as the reading goes on.
  const Token& token() const { return token_; }
  // "X after 'previous'", the token before the one at hand.
  std::string After(std::string_view what) const;
  // The 1-based column of byte at: the characters before it, each lead
  // byte of UTF-8 (and each byte that is no UTF-8) one.
  std::size_t Column(std::size_t at) const;

 private:
  // A quoted text from the quote at `at`: a quote inside it doubled.
  void ReadText(std::size_t at);

  std::string_view text_;
  std::size_t position_ = 0;
  Token token_;
  std::string previous_;
  bool havePrevious_ = false;
  bool started_ = false;
};
