/*
 * Merges a record by starting from theirs and laying over it each unit that mine changed from
 * base. Fields are taken in kRecordFields order, which must be ascending by offset, and the bytes
 * between and after them singly.
 */
#include "store/record_merge.h"

#include <cstring>

#include "records/record_fields.h"

namespace {

bool Differs(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  return std::memcmp(a, b, length) != 0;
}

}  // namespace

bool MergeRecords(const std::uint8_t* base, const std::uint8_t* mine, const std::uint8_t* theirs,
                  std::uint8_t* merged, std::size_t size, std::vector<std::string>& conflicts) {
  std::memcpy(merged, theirs, size);
  auto mergeUnit = [&](std::size_t offset, std::size_t length, std::string_view name) {
    if (!Differs(mine + offset, base + offset, length)) return;
    // The same change on both sides is no conflict: with base 5 and mine 7, theirs 7 passes and
    // theirs 8 conflicts.
    if (Differs(theirs + offset, base + offset, length) && Differs(theirs + offset, mine + offset, length)) {
      if (conflicts.empty() || conflicts.back() != name) conflicts.emplace_back(name);
      return;
    }
    std::memcpy(merged + offset, mine + offset, length);
  };
  constexpr std::string_view kOtherBytes = "unnamed bytes";
  // The bytes between two fields, one by one where the writer changed any.
  auto mergeGap = [&](std::size_t from, std::size_t to) {
    if (to <= from || !Differs(mine + from, base + from, to - from)) return;
    for (std::size_t at = from; at < to; ++at) mergeUnit(at, 1, kOtherBytes);
  };
  std::size_t next = 0;  // the first byte not yet merged
  for (const RecordField& field : kRecordFields) {
    // In a record too short for this field, the closing mergeGap takes the remaining bytes.
    if (field.offset + field.size > size) break;
    mergeGap(next, field.offset);
    mergeUnit(field.offset, field.size, field.name);
    next = field.offset + field.size;
  }
  mergeGap(next, size);
  return conflicts.empty();
}

std::string StoredName(const std::uint8_t* record) {
  const RecordField& name = kRecordFields[0];
  static_assert(kRecordFields[0].name == "name");
  const auto* text = reinterpret_cast<const char*>(record + name.offset);
  // A name filling its whole field has no terminator, so the field's size bounds the search.
  return std::string(text, strnlen(text, name.size));
}
