#include "records/record_match.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
// field's start to the last one's end.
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

// The places in the span where a byte is one of first and the next one of
// second (any byte when there is no second, for a needle of one byte),
// each handed to found until it says yes: a vector of places at a time
// where the processor has vectors. Whether found said yes.
using Either = std::array<std::uint8_t, 2>;

template <typename Found>
bool EachStartByByte(const std::uint8_t* record, Either first, const Either* second, Found&& found) {
  for (std::size_t at = kSpanStart; at < kSpanEnd; ++at) {
    const std::uint8_t a = record[at];
    if (a != first[0] && a != first[1]) continue;
    if (second != nullptr && record[at + 1] != (*second)[0] && record[at + 1] != (*second)[1]) continue;
    if (found(at)) return true;
  }
  return false;
}

#if defined(__x86_64__)
// The widths' loads reach one byte past the span's end, inside the record.
static_assert(kSpanEnd + 32 + 1 <= kMinimumRecordSize);

// Each start in the bits of a mask of the places from at on.
template <typename Found>
bool EachBit(unsigned bits, std::size_t at, Found& found) {
  for (; bits != 0; bits &= bits - 1) {
    const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(bits));
    if (place < kSpanEnd && found(place)) return true;
  }
  return false;
}

template <typename Found>
bool EachStartBy16(const std::uint8_t* record, Either first, const Either* second, Found&& found) {
  const __m128i first0 = _mm_set1_epi8(static_cast<char>(first[0]));
  const __m128i first1 = _mm_set1_epi8(static_cast<char>(first[1]));
  const __m128i second0 = _mm_set1_epi8(static_cast<char>(second != nullptr ? (*second)[0] : 0));
  const __m128i second1 = _mm_set1_epi8(static_cast<char>(second != nullptr ? (*second)[1] : 0));
  for (std::size_t at = kSpanStart; at < kSpanEnd; at += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + at));
    __m128i starts = _mm_or_si128(_mm_cmpeq_epi8(a, first0), _mm_cmpeq_epi8(a, first1));
    if (second != nullptr) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + at + 1));
      starts = _mm_and_si128(starts, _mm_or_si128(_mm_cmpeq_epi8(b, second0), _mm_cmpeq_epi8(b, second1)));
    }
    if (EachBit(static_cast<unsigned>(_mm_movemask_epi8(starts)), at, found)) return true;
  }
  return false;
}

template <typename Found>
__attribute__((target("avx2"))) bool EachStartBy32(const std::uint8_t* record, Either first, const Either* second,
                                                   Found&& found) {
  const __m256i first0 = _mm256_set1_epi8(static_cast<char>(first[0]));
  const __m256i first1 = _mm256_set1_epi8(static_cast<char>(first[1]));
  const __m256i second0 = _mm256_set1_epi8(static_cast<char>(second != nullptr ? (*second)[0] : 0));
  const __m256i second1 = _mm256_set1_epi8(static_cast<char>(second != nullptr ? (*second)[1] : 0));
  for (std::size_t at = kSpanStart; at < kSpanEnd; at += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(record + at));
    __m256i starts = _mm256_or_si256(_mm256_cmpeq_epi8(a, first0), _mm256_cmpeq_epi8(a, first1));
    if (second != nullptr) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(record + at + 1));
      starts = _mm256_and_si256(starts, _mm256_or_si256(_mm256_cmpeq_epi8(b, second0), _mm256_cmpeq_epi8(b, second1)));
    }
    if (EachBit(static_cast<unsigned>(_mm256_movemask_epi8(starts)), at, found)) return true;
  }
  return false;
}

bool Has32() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

}  // namespace

std::uint8_t FoldCase(std::uint8_t byte) { return kFold[byte]; }

RecordMatcher::RecordMatcher(std::string_view needle, MatchWidth width) {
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
#if defined(__x86_64__)
  if (width == MatchWidth::widest) width = Has32() ? MatchWidth::bytes32 : MatchWidth::bytes16;
  if (width == MatchWidth::bytes32 && !Has32()) width = MatchWidth::bytes16;
#else
  width = MatchWidth::bytes1;
#endif
  width_ = width;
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
  // one that folds to its second: looked for over the whole span of the
  // searched fields, and each start found tested whole, inside its field.
  // For a text that is nowhere, that look is all the work.
  const Either* second = folded_.size() > 1 ? &either_[1] : nullptr;
  auto whole = [&](std::size_t at) { return MatchesAt(record, at); };
  switch (width_) {
#if defined(__x86_64__)
    case MatchWidth::bytes32:
      return EachStartBy32(record, either_[0], second, whole);
    case MatchWidth::widest:
    case MatchWidth::bytes16:
      return EachStartBy16(record, either_[0], second, whole);
#endif
    default:
      return EachStartByByte(record, either_[0], second, whole);
  }
}
