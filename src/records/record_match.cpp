#include "records/record_match.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<std::uint8_t, 256> MakeFoldTable() {
  std::array<std::uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(byte);
  for (int byte = 'A'; byte <= 'Z'; ++byte) table[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(byte + 32);
  // Code page 437's accented capitals and their small letters.
  constexpr std::uint8_t pairs[][2] = {
      {0x80, 0x87},  // Ç ç
      {0x9A, 0x81},  // Ü ü
      {0x90, 0x82},  // É é
      {0x8E, 0x84},  // Ä ä
      {0x8F, 0x86},  // Å å
      {0x92, 0x91},  // Æ æ
      {0x99, 0x94},  // Ö ö
      {0xA5, 0xA4},  // Ñ ñ
  };
  for (const auto& pair : pairs) table[pair[0]] = pair[1];
  return table;
}

constexpr std::array<std::uint8_t, 256> kFold = MakeFoldTable();

struct Searched {
  std::size_t offset;
  std::size_t size;
};

#define FIELD(name) Searched{offsetof(UserRecord, name), sizeof(UserRecord::name)}
constexpr Searched kSearched[] = {
    FIELD(name),     FIELD(alias),      FIELD(city),      FIELD(state),    FIELD(country),
    FIELD(address1), FIELD(address2),   FIELD(address3),  FIELD(voicePhone), FIELD(dataPhone),
    FIELD(faxPhone), FIELD(forwardTo),  FIELD(comment),
};
#undef FIELD

// The bytes of the record a match may start in: from the first searched
// field's start to the last one's end, in steps of a vector.
constexpr std::size_t kSpanStart = [] {
  std::size_t start = kMinimumRecordSize;
  for (const Searched& field : kSearched) start = field.offset < start ? field.offset : start;
  return start;
}();
constexpr std::size_t kSpanEnd = [] {
  std::size_t end = 0;
  for (const Searched& field : kSearched) end = field.offset + field.size > end ? field.offset + field.size : end;
  return end;
}();

// Sixteen bytes at once, in whatever vector registers the machine has;
// a comparison gives 0xFF in each byte where it holds.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t kStep = sizeof(Bytes16);
constexpr std::size_t kSteps = (kSpanEnd - kSpanStart + kStep - 1) / kStep;
// The last step's second load reaches kStep bytes past its start, plus one.
static_assert(kSpanStart + kSteps * kStep + 1 <= kMinimumRecordSize);

// Which searched field each byte of a record lies in (its index in
// kSearched), or -1 for a byte of no searched field.
constexpr std::array<std::int8_t, kSpanEnd> kFieldAt = [] {
  std::array<std::int8_t, kSpanEnd> at{};
  for (std::int8_t& field : at) field = -1;
  for (std::size_t k = 0; k < std::size(kSearched); ++k) {
    for (std::size_t i = 0; i < kSearched[k].size; ++i) at[kSearched[k].offset + i] = static_cast<std::int8_t>(k);
  }
  return at;
}();

Bytes16 Load(const std::uint8_t* at) {
  Bytes16 v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

Bytes16 Spread(std::uint8_t byte) {
  Bytes16 v;
  std::memset(&v, byte, sizeof v);
  return v;
}

bool Any(Bytes16 v) {
  std::uint64_t halves[2];
  std::memcpy(halves, &v, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace

std::uint8_t FoldCase(std::uint8_t byte) { return kFold[byte]; }

RecordMatcher::RecordMatcher(std::string_view needle) {
  folded_.reserve(needle.size());
  for (char c : needle) folded_.push_back(static_cast<char>(kFold[static_cast<std::uint8_t>(c)]));
  // The bytes that fold to each of the first two: the folded byte, and the
  // one capital that folds to it if there is one.
  for (std::size_t k = 0; k < 2 && k < folded_.size(); ++k) {
    const auto folded = static_cast<std::uint8_t>(folded_[k]);
    either_[k] = {folded, folded};
    for (int byte = 0; byte < 256; ++byte) {
      if (byte != folded && kFold[static_cast<std::size_t>(byte)] == folded) either_[k][1] = static_cast<std::uint8_t>(byte);
    }
  }
}

bool RecordMatcher::MatchesAt(const std::uint8_t* record, std::size_t at) const {
  const std::int8_t k = kFieldAt[at];
  if (k < 0) return false;
  const Searched& field = kSearched[k];
  const std::size_t n = folded_.size();
  if (at + n > field.offset + field.size) return false;
  const auto* needle = reinterpret_cast<const std::uint8_t*>(folded_.data());
  for (std::size_t i = 0; i < n; ++i) {
    if (kFold[record[at + i]] != needle[i]) return false;
  }
  // The text ends at its terminator: one before the match is no text.
  return std::memchr(record + field.offset, 0, at + n - field.offset) == nullptr;
}

bool RecordMatcher::Matches(const std::uint8_t* record) const {
  if (folded_.empty()) return false;
  // A start is a byte that folds to the needle's first and is followed by
  // one that folds to its second: tested a vector of starts at a time over
  // the whole span of the searched fields, and each start found tested
  // whole, inside its field.
  const Bytes16 first0 = Spread(either_[0][0]);
  const Bytes16 first1 = Spread(either_[0][1]);
  const bool one = folded_.size() == 1;
  const Bytes16 second0 = Spread(one ? 0 : either_[1][0]);
  const Bytes16 second1 = Spread(one ? 0 : either_[1][1]);
  const Bytes16 anySecond = Spread(one ? 0xFF : 0);
  for (std::size_t step = 0; step < kSteps; ++step) {
    const std::size_t at = kSpanStart + step * kStep;
    const Bytes16 a = Load(record + at);
    const Bytes16 b = Load(record + at + 1);
    const Bytes16 starts = ((a == first0) | (a == first1)) & ((b == second0) | (b == second1) | anySecond);
    if (!Any(starts)) continue;
    for (std::size_t i = 0; i < kStep && at + i < kSpanEnd; ++i) {
      if (starts[i] != 0 && MatchesAt(record, at + i)) return true;
    }
  }
  return false;
}
