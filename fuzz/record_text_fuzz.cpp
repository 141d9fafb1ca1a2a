// A record's texts as the find and the export see them, over any record
// and any needle: the find's matcher says the same at every width it looks
// in, and the same as a plain search of each searched field's text; each
// field's JSON text is nlohmann's dump of its JSON value, byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../tests/support/plain_search.h"
#include "fuzz_files.h"
#include "records/field_codec.h"
#include "records/record_match.h"
#include "records/user_record.h"

using plain_search::MatchesFieldByField;

// The input: a byte for the needle's length (up to 40), the needle, then
// the record's bytes (the rest zero, at the shortest record size).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t length = std::min<std::size_t>(data[0] % 41, size - 1);
  const std::string needle(reinterpret_cast<const char*>(data + 1), length);
  std::vector<std::uint8_t> record(kMinimumRecordSize, 0);
  std::memcpy(record.data(), data + 1 + length, std::min(record.size(), size - 1 - length));

  const bool found = MatchesFieldByField(record.data(), needle);
  for (const MatchWidth width : {MatchWidth::widest, MatchWidth::bytes32, MatchWidth::bytes16, MatchWidth::bytes1}) {
    Check(RecordMatcher(needle, width).Matches(record.data()) == found);
  }
  for (const RecordField& field : RecordFields()) {
    std::string text;
    AppendFieldJson(field, record.data(), text);
    Check(text == FieldJson(field, record.data()).dump());
  }
  return 0;
}
