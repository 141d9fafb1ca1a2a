// Reading an expression into a condition: tokens (condition_tokens.h) read
// one at a time as the grammar asks for them, so that the first problem in
// reading order is the one told.
//
//   condition  := conjunction { "or" conjunction }
//   conjunction := negation { "and" negation }
//   negation   := "not" negation | "(" condition ")" | "deleted" | test
//   test       := FIELD comparison VALUE | FIELD "~" TEXT | FIELD "has" FLAG
//               | "any" "~" TEXT | "record" comparison NUMBER
#include <algorithm>
#include <optional>

#include "query/condition_program.h"
#include "query/condition_tokens.h"
#include "records/cp437_text.h"
#include "records/field_codec.h"
#include "records/number_text.h"
#include "records/quoted_input.h"

namespace {

// Fields that hold a set of bits: they take 'has', '=', '!=' and '~', but no ordering.
bool IsFlagField(const RecordField& field) {
  return field.kind == FieldKind::accessFlags || field.kind == FieldKind::setupFlags;
}

// Ones for the named setup flags. Bits above them take no part in '=' and '!='.
constexpr std::uint32_t kSetupMask = (std::uint32_t{1} << kSetupFlagCount) - 1;

}  // namespace

// Reads one expression; each routine of the grammar adds its node and
// gives its index, or nullopt once problem_ is set.
class ConditionParser {
 public:
  // token_ refers to the lexer's own token, so each lexer_.Next() changes what token_ shows.
  // Whatever is needed from a token must be copied before moving on.
  ConditionParser(std::string_view text, const CalendarDay& today) : lexer_(text), token_(lexer_.token()) {
    program_.text = std::string(text);
    program_.today = today;
  }

  // Good for one call on each parser, since success moves program_ out.
  std::optional<ConditionProgram> Parse(ConditionProblem& problem) {
    // Puts the first token at hand. From here on each routine starts with its first token at hand
    // and leaves the token after its part there.
    lexer_.Next();
    std::optional<std::size_t> root;
    if (!failed_) root = Disjunction();
    // A whole condition was read but something follows it, as in `level > 5 sex`, where the
    // problem is told at `sex`.
    if (root && token_.kind != TokenKind::end) Fail(token_.at, "'and', 'or' or the end of the condition");
    if (failed_) {
      problem = problem_;
      return std::nullopt;
    }
    // The root is the last node, which Condition::Matches relies on: a node is added only after
    // its children, and a part that needs no node of its own hands back the index of the one just
    // added.
    return std::move(program_);
  }

 private:
  using Index = std::optional<std::size_t>;

  // A problem at byte at. A token that could not be read is the problem
  // when the parser stops at it (or after it): it was read ahead.
  void Fail(std::size_t at, std::string expected) {
    // The first problem stands; later calls change nothing.
    if (failed_) return;
    failed_ = true;
    // Values are checked once the token after them has been read, so at may lie before token_.
    // Then the value's own problem is told, even when the token ahead is bad. For a bad token,
    // value holds what was expected there.
    if (token_.kind == TokenKind::bad && at >= token_.at) {
      at = token_.at;
      expected = token_.value;
    }
    // Positions are kept in bytes while reading and become columns only here.
    problem_.column = lexer_.Column(at);
    problem_.expected = std::move(expected);
  }

  bool IsKeyword(std::string_view keyword) const {
    // A quoted text is of another kind, so "and" in quotes is a value and never a keyword.
    return token_.kind == TokenKind::word && SameWord(token_.value, keyword);
  }

  // Nodes refer to each other by index, since push_back may move them and leave pointers dangling.
  std::size_t Add(ConditionNode node) {
    program_.nodes.push_back(std::move(node));
    return program_.nodes.size() - 1;
  }

  // Joins what one routine read between its keywords.
  Index Joined(ConditionNode::Kind kind, const char* keyword, Index (ConditionParser::*part)()) {
    // The part is a member function, the routine that binds one step tighter. A lone part is
    // handed back as it is, with no node around it; `a or b or c` becomes one node with three
    // children, not a nest of two.
    Index first = (this->*part)();
    if (!first) return std::nullopt;
    if (!IsKeyword(keyword)) return first;
    ConditionNode joined;
    joined.kind = kind;
    joined.children.push_back(*first);
    while (IsKeyword(keyword)) {
      lexer_.Next();
      const Index next = (this->*part)();
      if (!next) return std::nullopt;
      joined.children.push_back(*next);
    }
    return Add(std::move(joined));
  }

  // Disjunction asks for conjunctions and these for negations, so `and` binds tighter than `or`:
  // `a or b and c` is an either of a and an all of b and c.
  Index Disjunction() { return Joined(ConditionNode::Kind::either, "or", &ConditionParser::Conjunction); }
  Index Conjunction() { return Joined(ConditionNode::Kind::all, "and", &ConditionParser::Negation); }

  // A `not` or a '(' one level deeper, when that is not too deep.
  bool Deeper() {
    // The limit keeps the recursion shallow, both here and in NodeMatches, which goes down the
    // same nesting; without it a long run of '(' could use up the stack.
    if (depth_ < Condition::kDeepest) {
      ++depth_;
      return true;
    }
    Fail(token_.at, "no more than " + std::to_string(Condition::kDeepest) + " levels of '(' and 'not'");
    return false;
  }

  Index Negation() {
    if (IsKeyword("not") || token_.kind == TokenKind::open) {
      if (!Deeper()) return std::nullopt;
      const Index node = NegationWithin();
      // Taken back on failure as well as success, so depth_ counts what is open now, not what has
      // been met: `(a) and (b)` never goes beyond 1.
      --depth_;
      return node;
    }
    return NegationWithin();
  }

  Index NegationWithin() {
    if (IsKeyword("not")) {
      lexer_.Next();
      // Goes through Negation rather than NegationWithin so that a further `not` or '(' is counted
      // too. As it reads no `and`, `not a and b` means (not a) and b.
      const Index inner = Negation();
      if (!inner) return std::nullopt;
      ConditionNode negation;
      negation.kind = ConditionNode::Kind::negation;
      negation.children.push_back(*inner);
      return Add(std::move(negation));
    }
    if (token_.kind == TokenKind::open) {
      // Kept for the message below, since token_ has moved on by then.
      const std::size_t open = token_.at;
      lexer_.Next();
      const Index inner = Disjunction();
      if (!inner) return std::nullopt;
      // At the end of the text the message points back to the '(' left open; at another token it
      // says what could have stood there.
      if (token_.kind != TokenKind::close) {
        Fail(token_.at, token_.kind == TokenKind::end
                            ? "')' to close the '(' at column " + std::to_string(lexer_.Column(open))
                            : std::string("'and', 'or' or ')'"));
        return std::nullopt;
      }
      lexer_.Next();
      // Parentheses add no node: they only decide which parts are joined first.
      return inner;
    }
    // A condition starts with a word. The end of the text, a quoted text or a sign stops here, as
    // do `and` and `or` with nothing before them.
    if (token_.kind != TokenKind::word || IsKeyword("and") || IsKeyword("or")) {
      Fail(token_.at, lexer_.After("a condition"));
      return std::nullopt;
    }
    // These three words are tried before the field names, so they would hide a field of the same
    // name.
    if (IsKeyword("deleted")) {
      lexer_.Next();
      ConditionNode deleted;
      deleted.kind = ConditionNode::Kind::hasFlag;
      deleted.field = FindRecordField("setupFlags");
      // Bit 0 of the setup flags, the one BaseStats::Count tests as well.
      deleted.bits = 1;
      return Add(std::move(deleted));
    }
    if (IsKeyword("any")) return AnyContains();
    if (IsKeyword("record")) return RecordNumber();
    const RecordField* field = FindRecordField(token_.value);
    if (field == nullptr) {
      // Empty when no field name is near enough to suggest; the message then says where the names
      // are listed.
      const std::string_view nearest = NearestFieldName(token_.value);
      Fail(token_.at, InQuotes(token_.value) + " is no field" +
                          (nearest.empty() ? std::string(" (tarvik fields lists them)")
                                           : "; did you mean `" + std::string(nearest) + "`?"));
      return std::nullopt;
    }
    return FieldTest(*field);
  }

  // What may follow a field's name.
  static std::string ComparisonsOf(const RecordField& field) {
    if (IsFlagField(field)) return "'has', '=', '!=' or '~'";
    return "a comparison (=, !=, <, <=, >, >= or ~)";
  }

  Index FieldTest(const RecordField& field) {
    const std::string name(field.name);
    // Past the field's name, to the word or sign that decides the kind of test.
    lexer_.Next();
    if (IsKeyword("has")) {
      if (!IsFlagField(field)) {
        Fail(token_.at, lexer_.After(ComparisonsOf(field)) + " ('has' is for accessFlags, exFlagsOn, exFlagsOff and setupFlags)");
        return std::nullopt;
      }
      lexer_.Next();
      return HasFlag(field);
    }
    if (token_.kind == TokenKind::contains) {
      lexer_.Next();
      return FieldContains(field);
    }
    if (token_.kind != TokenKind::comparison) {
      Fail(token_.at, lexer_.After(ComparisonsOf(field)));
      return std::nullopt;
    }
    // Copied now, because the next lexer_.Next() replaces the token it is read from.
    const Comparison comparison = token_.comparison;
    // Told before the value is read, so `accessFlags < C` is faulted at the '<'.
    if (IsFlagField(field) && comparison != Comparison::equal && comparison != Comparison::notEqual) {
      Fail(token_.at, "'has', '=', '!=' or '~' after " + InQuotes(name) + " (flags have no order)");
      return std::nullopt;
    }
    lexer_.Next();
    std::optional<std::string> value = Value();
    if (!value) return std::nullopt;
    return Compared(field, comparison, *value);
  }

  // The value after a comparison, `~` or `has`: a word or a quoted text
  // (the keywords that join conditions are no value unquoted).
  std::optional<std::string> Value(const char* what = "a value") {
    if (token_.kind == TokenKind::text ||
        (token_.kind == TokenKind::word && !IsKeyword("and") && !IsKeyword("or") && !IsKeyword("not"))) {
      // Remembered because the value is judged after the lexer has moved on; problems with it are
      // still told at its own place.
      valueAt_ = token_.at;
      std::string value = token_.value;
      lexer_.Next();
      return value;
    }
    Fail(token_.at, lexer_.After(what));
    return std::nullopt;
  }

  // The value as code page 437 bytes, case folded.
  std::optional<std::string> Folded(const std::string& value, const std::string& after) {
    std::string bytes;
    std::string why;
    // Fails for text that cannot be put into code page 437, and why says what stood in the way.
    if (!Utf8ToCp437(value, bytes, why)) {
      Fail(valueAt_, "a text after " + after + ": " + why);
      return std::nullopt;
    }
    // Folded once here, so that matching has only the record's bytes to fold: CompareFolded and
    // HoldsFolded take this side as folded already.
    for (char& c : bytes) c = static_cast<char>(FoldCase(static_cast<std::uint8_t>(c)));
    return bytes;
  }

  Index Compared(const RecordField& field, Comparison comparison, const std::string& value) {
    ConditionNode node;
    // The node keeps a pointer to the field, which must therefore live as long as the condition
    // does.
    node.field = &field;
    node.comparison = comparison;
    const std::string sign = "'" + SignOf(comparison) + "'";
    switch (field.kind) {
      case FieldKind::text: {
        std::optional<std::string> folded = Folded(value, sign);
        if (!folded) return std::nullopt;
        node.kind = ConditionNode::Kind::text;
        node.folded = std::move(*folded);
        return Add(std::move(node));
      }
      case FieldKind::unsigned16:
      case FieldKind::signed16:
      case FieldKind::unsigned32:
        return NumberTest(std::move(node), value, sign);
      case FieldKind::date:
        return DateTest(std::move(node), value, sign);
      case FieldKind::sex:
      case FieldKind::dateFormat:
      case FieldKind::logLevel:
      case FieldKind::protocol: {
        // The value as the field stores it, through the field's own reading.
        std::uint8_t record[kUserRecordSize] = {};
        std::string why;
        if (!SetFieldFromText(field, value, record, why)) {
          Fail(valueAt_, ChoiceExpected(field) + " after " + sign + ", not " + InQuotes(value));
          return std::nullopt;
        }
        node.kind = ConditionNode::Kind::number;
        // Read back from the scratch record just as NumberOf reads a real one, so a word and the
        // number it stands for give the same test.
        node.number = GetLe(record + field.offset, field.size);
        // NumberOf raises a stored small letter in the same way, so 'z' (122) and 'Z' (90) compare
        // as 90 on both sides.
        if (field.kind == FieldKind::protocol) node.number = UpperLetter(node.number);
        return Add(std::move(node));
      }
      case FieldKind::accessFlags:
      case FieldKind::setupFlags: {
        // A whole blank record, because the field's text is written at the field's own offset and
        // read back from there.
        std::uint8_t record[kUserRecordSize] = {};
        std::string why;
        if (!SetFieldFromText(field, value, record, why)) {
          Fail(valueAt_, (field.kind == FieldKind::accessFlags ? "32 flag characters after " : "setup flag names after ") +
                             sign + ": " + why);
          return std::nullopt;
        }
        node.kind = ConditionNode::Kind::flagsEqual;
        node.mask = field.kind == FieldKind::setupFlags ? kSetupMask : 0xFFFFFFFFU;
        // NodeMatches masks the record's flags with the same mask before comparing, so bits
        // outside it must be cleared here or the two could never be equal.
        node.bits = GetLe(record + field.offset, field.size) & node.mask;
        return Add(std::move(node));
      }
    }
    return std::nullopt;
  }

  // 32 is the distance between small and capital letters in ASCII.
  static std::int64_t UpperLetter(std::int64_t byte) { return byte >= 'a' && byte <= 'z' ? byte - 32 : byte; }

  static std::string ChoiceExpected(const RecordField& field) {
    if (field.kind == FieldKind::protocol) return "a letter or a number";
    std::string words;
    for (std::string_view word : FieldWords(field)) words += std::string(word) + ", ";
    // Drops the last ", ". FieldWords must give at least one word for the field, or the size would
    // wrap below zero.
    words.resize(words.size() - 2);
    return words + " or a number";
  }

  static std::string SignOf(Comparison comparison) {
    switch (comparison) {
      case Comparison::equal:
        return "=";
      case Comparison::notEqual:
        return "!=";
      case Comparison::less:
        return "<";
      case Comparison::lessOrEqual:
        return "<=";
      case Comparison::greater:
        return ">";
      case Comparison::greaterOrEqual:
        return ">=";
    }
    return "=";
  }

  // Serves number fields and `record` alike. The number is not held against the field's range: one
  // the field cannot store is accepted, and no record equals it.
  Index NumberTest(ConditionNode node, const std::string& value, const std::string& sign) {
    const std::optional<std::int64_t> number = DecimalInteger(value);
    if (!number) {
      Fail(valueAt_, "a whole number after " + sign + ", not " + InQuotes(value));
      return std::nullopt;
    }
    node.kind = ConditionNode::Kind::number;
    node.number = *number;
    return Add(std::move(node));
  }

  Index DateTest(ConditionNode node, const std::string& value, const std::string& sign) {
    node.kind = ConditionNode::Kind::date;
    // Kept in the node as well, so that NodeMatches reads a stored two-digit year by the same rule
    // as the one given here.
    node.century = CenturyOf(node.field->name);
    GivenDate given;
    std::string why;
    if (SameWord(value, "none")) {
      given = GivenDate{};
    } else if (!ReadDate(value, DateOrder::dmy, given, why)) {
      Fail(valueAt_, "a date (or none) after " + sign + ": " + why);
      return std::nullopt;
    }
    if (given.none()) {
      // Being no day, none has nothing before or after it, so only '=' and '!=' make sense.
      if (node.comparison != Comparison::equal && node.comparison != Comparison::notEqual) {
        Fail(valueAt_, "a date after " + sign + " (none is before or after no date)");
        return std::nullopt;
      }
      // day stays unset here: with none set, NodeMatches looks only at whether the three stored
      // bytes are zero.
      node.none = true;
      return Add(std::move(node));
    }
    // A year given in full is taken as written; a two-digit one is completed by the field's
    // century rule as of today.
    const int year = given.fullYear ? given.year
                                    : FullYear(given.year, given.month, given.day, node.century, program_.today);
    node.day = CalendarDay{year, given.month, given.day};
    return Add(std::move(node));
  }

  Index RecordNumber() {
    lexer_.Next();
    if (token_.kind != TokenKind::comparison) {
      Fail(token_.at, lexer_.After("a comparison (=, !=, <, <=, > or >=)"));
      return std::nullopt;
    }
    // field is left null, which tells NodeMatches to compare the record's number, its index plus
    // 1.
    ConditionNode node;
    node.comparison = token_.comparison;
    const std::string sign = "'" + token_.value + "'";
    lexer_.Next();
    const std::optional<std::string> value = Value();
    if (!value) return std::nullopt;
    return NumberTest(std::move(node), *value, sign);
  }

  // The text after `~`: not empty.
  std::optional<std::string> Needle() {
    const std::optional<std::string> value = Value("a text");
    if (!value) return std::nullopt;
    // An empty text occurs in every field, so HoldsFolded would be true for each record.
    if (value->empty()) {
      Fail(valueAt_, "a text that is not empty after '~'");
      return std::nullopt;
    }
    return Folded(*value, "'~'");
  }

  Index AnyContains() {
    lexer_.Next();
    if (token_.kind != TokenKind::contains) {
      Fail(token_.at, lexer_.After("'~'"));
      return std::nullopt;
    }
    lexer_.Next();
    const std::optional<std::string> needle = Needle();
    if (!needle) return std::nullopt;
    ConditionNode node;
    node.kind = ConditionNode::Kind::anyContains;
    // Taken before the matcher is added, so it is the index the new one gets.
    node.matcher = program_.matchers.size();
    program_.matchers.emplace_back(*needle);
    return Add(std::move(node));
  }

  Index FieldContains(const RecordField& field) {
    const std::optional<std::string> needle = Needle();
    if (!needle) return std::nullopt;
    ConditionNode node;
    // Allowed for fields of other kinds than text too: NodeMatches then searches the field's text
    // form.
    node.kind = ConditionNode::Kind::textContains;
    node.field = &field;
    node.folded = *needle;
    return Add(std::move(node));
  }

  Index HasFlag(const RecordField& field) {
    const bool setup = field.kind == FieldKind::setupFlags;
    const std::optional<std::string> value = Value(setup ? "a setup flag's name" : "a flag letter");
    if (!value) return std::nullopt;
    ConditionNode node;
    node.kind = ConditionNode::Kind::hasFlag;
    node.field = &field;
    if (setup) {
      for (int bit = 0; bit < kSetupFlagCount; ++bit) {
        // A name that fits no flag leaves bits at 0, which the test below takes as unknown.
        if (SameWord(*value, SetupFlagKey(bit))) node.bits = std::uint32_t{1} << bit;
      }
      if (node.bits == 0) {
        Fail(valueAt_, "a setup flag's name after 'has', not " + InQuotes(*value) + " (tarvik fields lists them)");
        return std::nullopt;
      }
    } else {
      for (int n = 1; n <= 32; ++n) {
        if (value->size() == 1 && SameWord(*value, std::string(1, AccessFlagLetter(n)))) {
          // Flag 1 is the top bit: A gives bit 31, C (n = 3) bit 29, or 0x20000000, and 6 (n = 32)
          // bit 0.
          node.bits = std::uint32_t{1} << (32 - n);
        }
      }
      if (node.bits == 0) {
        Fail(valueAt_, "a flag letter (A to Z or 1 to 6) after 'has', not " + InQuotes(*value));
        return std::nullopt;
      }
    }
    return Add(std::move(node));
  }

  // Must stay declared before token_: members are initialised in this order, and token_ is bound
  // to a token inside lexer_.
  ConditionLexer lexer_;
  const Token& token_;  // the one at hand
  // Byte position of the value last read by Value.
  std::size_t valueAt_ = 0;
  // How many `not` and '(' are open at the moment.
  int depth_ = 0;
  bool failed_ = false;
  ConditionProblem problem_;
  ConditionProgram program_;
};

std::string ConditionProblem::Text() const { return "column " + std::to_string(column) + ": " + expected; }

std::optional<Condition> Condition::Parse(std::string_view text, const CalendarDay& today,
                                          ConditionProblem& problem) {
  ConditionParser parser(text, today);
  std::optional<ConditionProgram> program = parser.Parse(problem);
  if (!program) return std::nullopt;
  // Copies of a Condition share this program, which is const and only read while matching.
  return Condition(std::make_shared<const ConditionProgram>(std::move(*program)));
}

const std::string& Condition::text() const { return program_->text; }

bool Condition::Matches(const std::uint8_t* record, std::int32_t index) const {
  // Starts at the last node, the root. There is one at least, since a Condition is made only from
  // an expression that was read successfully.
  return NodeMatches(*program_, program_->nodes.size() - 1, record, index);
}
