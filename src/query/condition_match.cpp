// Testing a record against a condition read before: each test on the
// record's bytes where they lie, nothing decoded that need not be.
#include <cstring>

#include "query/condition_program.h"
#include "records/field_codec.h"

namespace {

template <typename Value>
bool Compare(const Value& a, Comparison comparison, const Value& b) {
  switch (comparison) {
    case Comparison::equal:
      return a == b;
    case Comparison::notEqual:
      return a != b;
    case Comparison::less:
      return a < b;
    case Comparison::lessOrEqual:
      return a <= b;
    case Comparison::greater:
      return a > b;
    case Comparison::greaterOrEqual:
      return a >= b;
  }
  return false;
}

// The length of a text field's text: up to its terminator, or the whole
// field when it has none.
std::size_t TextLength(const std::uint8_t* at, std::size_t size) {
  const void* end = std::memchr(at, 0, size);
  return end != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - at) : size;
}

// The field's text folded against folded: below zero, zero or above as
// the text sorts before, with or after it.
int CompareFolded(const std::uint8_t* at, std::size_t length, const std::string& folded) {
  const std::size_t common = std::min(length, folded.size());
  for (std::size_t i = 0; i < common; ++i) {
    const std::uint8_t a = FoldCase(at[i]);
    const auto b = static_cast<std::uint8_t>(folded[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return length < folded.size() ? -1 : length > folded.size() ? 1 : 0;
}

bool HoldsFolded(const std::uint8_t* at, std::size_t length, const std::string& folded) {
  const std::size_t n = folded.size();
  if (n > length) return false;
  for (std::size_t i = 0; i + n <= length; ++i) {
    std::size_t k = 0;
    while (k < n && FoldCase(at[i + k]) == static_cast<std::uint8_t>(folded[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

std::int64_t NumberOf(const RecordField& field, const std::uint8_t* record) {
  const std::uint32_t raw = GetLe(record + field.offset, field.size);
  if (field.kind == FieldKind::signed16) return static_cast<std::int16_t>(raw);
  if (field.kind == FieldKind::protocol && raw >= 'a' && raw <= 'z') return raw - 32;
  return raw;
}

}  // namespace

bool NodeMatches(const ConditionProgram& program, std::size_t index, const std::uint8_t* record,
                 std::int32_t recordIndex) {
  const ConditionNode& node = program.nodes[index];
  switch (node.kind) {
    case ConditionNode::Kind::all:
      for (std::size_t child : node.children) {
        if (!NodeMatches(program, child, record, recordIndex)) return false;
      }
      return true;
    case ConditionNode::Kind::either:
      for (std::size_t child : node.children) {
        if (NodeMatches(program, child, record, recordIndex)) return true;
      }
      return false;
    case ConditionNode::Kind::negation:
      return !NodeMatches(program, node.children[0], record, recordIndex);
    case ConditionNode::Kind::number: {
      const std::int64_t value = node.field == nullptr ? std::int64_t{recordIndex} + 1 : NumberOf(*node.field, record);
      return Compare(value, node.comparison, node.number);
    }
    case ConditionNode::Kind::text: {
      const std::uint8_t* at = record + node.field->offset;
      return Compare(CompareFolded(at, TextLength(at, node.field->size), node.folded), node.comparison, 0);
    }
    case ConditionNode::Kind::textContains: {
      const std::uint8_t* at = record + node.field->offset;
      if (node.field->kind == FieldKind::text) return HoldsFolded(at, TextLength(at, node.field->size), node.folded);
      // The field's text form is ASCII: its bytes are code page 437's.
      const std::string text = FieldText(*node.field, record);
      return HoldsFolded(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), node.folded);
    }
    case ConditionNode::Kind::anyContains:
      return program.matchers[node.matcher].Matches(record);
    case ConditionNode::Kind::flagsEqual: {
      const bool equal = (GetLe(record + node.field->offset, node.field->size) & node.mask) == node.bits;
      return node.comparison == Comparison::equal ? equal : !equal;
    }
    case ConditionNode::Kind::hasFlag:
      return (GetLe(record + node.field->offset, node.field->size) & node.bits) != 0;
    case ConditionNode::Kind::date: {
      const std::uint8_t* at = record + node.field->offset;
      if (node.none) {
        const bool none = at[0] == 0 && at[1] == 0 && at[2] == 0;
        return node.comparison == Comparison::equal ? none : !none;
      }
      // None and a stored date that is no date are no day: only != holds.
      CalendarDay day;
      if (!StoredDateDay(at, node.century, program.today, day)) return node.comparison == Comparison::notEqual;
      return Compare(day, node.comparison, node.day);
    }
  }
  return false;
}
