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

}  // namespace

std::uint8_t FoldCase(std::uint8_t byte) { return kFold[byte]; }

RecordMatcher::RecordMatcher(std::string_view needle) {
  folded_.reserve(needle.size());
  for (char c : needle) folded_.push_back(static_cast<char>(kFold[static_cast<std::uint8_t>(c)]));
}

bool RecordMatcher::InField(const std::uint8_t* field, std::size_t size) const {
  const void* end = std::memchr(field, 0, size);
  const std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - field) : size;
  const std::size_t n = folded_.size();
  if (n > length) return false;
  const auto* needle = reinterpret_cast<const std::uint8_t*>(folded_.data());
  const std::uint8_t first = needle[0];
  for (std::size_t i = 0; i + n <= length; ++i) {
    if (kFold[field[i]] != first) continue;
    std::size_t k = 1;
    while (k < n && kFold[field[i + k]] == needle[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

bool RecordMatcher::Matches(const std::uint8_t* record) const {
  if (folded_.empty()) return false;
  for (const Searched& field : kSearched) {
    if (InField(record + field.offset, field.size)) return true;
  }
  return false;
}
