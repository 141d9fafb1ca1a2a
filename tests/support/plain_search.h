// The find's match done the plain way, for checking the matcher against:
// each searched field's text (up to its terminator) looked through byte by
// byte, folded as the find folds. Used by the tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "records/record_match.h"
#include "records/user_record.h"

namespace plain_search {

// The searched fields, by place and size, as the record lays them out.
struct SearchedField {
  std::size_t offset;
  std::size_t size;
};
#define SEARCHED(name) SearchedField{offsetof(UserRecord, name), sizeof(UserRecord::name)}
inline constexpr SearchedField kSearchedFields[] = {
    SEARCHED(name),     SEARCHED(alias),    SEARCHED(city),       SEARCHED(state),      SEARCHED(country),
    SEARCHED(address1), SEARCHED(address2), SEARCHED(address3),   SEARCHED(voicePhone), SEARCHED(dataPhone),
    SEARCHED(faxPhone), SEARCHED(forwardTo), SEARCHED(comment),
};
#undef SEARCHED

inline bool MatchesFieldByField(const std::uint8_t* record, const std::string& needle) {
  if (needle.empty()) return false;
  for (const SearchedField& field : kSearchedFields) {
    std::size_t length = 0;
    while (length < field.size && record[field.offset + length] != 0) ++length;
    for (std::size_t at = 0; at + needle.size() <= length; ++at) {
      std::size_t k = 0;
      while (k < needle.size() &&
             FoldCase(record[field.offset + at + k]) == FoldCase(static_cast<std::uint8_t>(needle[k]))) {
        ++k;
      }
      if (k == needle.size()) return true;
    }
  }
  return false;
}

}  // namespace plain_search
