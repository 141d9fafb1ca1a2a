/*
 * Answers lookups on the field table: a field by its name, its number range, its choice words and
 * the setup flag keys. Ranges follow from a field's kind and width; words and keys come from the
 * arrays here, where position is the value.
 */
#include "records/record_fields.h"

#include <array>

namespace {

// Indexed by bit number: "deleted" is bit 0, "noRip" bit 20.
constexpr std::array<std::string_view, kSetupFlagCount> kSetupKeys = {
    "deleted", "ansi",   "pause",  "scrnClr", "hotKeys",  "ibmChr",   "fsEdit",
    "noKill",  "ignoreDl", "attentn", "noTops", "hidden",  "quiet",    "avatar0",
    "avtPlus", "guest",  "pgPrior", "locOnly", "multiLog", "freeChat", "noRip",
};

constexpr std::array<std::string_view, 3> kSexWords = {"UNKNOWN", "MALE", "FEMALE"};
constexpr std::array<std::string_view, 3> kDateFormatWords = {"MM/DD/YY", "YY/DD/MM", "DD/MM/YY"};
constexpr std::array<std::string_view, 4> kLogLevelWords = {"FRIEND", "NORMAL", "SUSPICIOUS", "DANGEROUS"};

}  // namespace

std::span<const RecordField> RecordFields() { return kRecordFields; }

const RecordField* FindRecordField(std::string_view name) {
  for (const RecordField& field : kRecordFields) {
    // Points into the constant table, so it stays valid throughout the run.
    if (field.name == name) return &field;
  }
  return nullptr;
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::int64_t FieldLowest(const RecordField& field) { return field.kind == FieldKind::signed16 ? -32768 : 0; }

std::int64_t FieldHighest(const RecordField& field) {
  if (field.kind == FieldKind::signed16) return 32767;
  // The 64-bit one keeps a four-byte field's shift by 32 defined: size 2 gives 65535, size 4 gives
  // 4294967295.
  return (std::int64_t{1} << (8 * field.size)) - 1;
}

std::span<const std::string_view> FieldWords(const RecordField& field) {
  switch (field.kind) {
    case FieldKind::sex:
      return kSexWords;
    case FieldKind::dateFormat:
      return kDateFormatWords;
    case FieldKind::logLevel:
      return kLogLevelWords;
    default:
      return {};
  }
}

// The index is unchecked, so bit must be within 0..20.
std::string_view SetupFlagKey(int bit) { return kSetupKeys[static_cast<std::size_t>(bit)]; }
