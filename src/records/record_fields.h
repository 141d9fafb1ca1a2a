// The record's fields: the one table of their names, places and kinds that
// everything reading a record by field goes by (the field codec of the
// commands and the journal, the merge of a save with another program's
// write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "records/user_record.h"

enum class FieldKind {
  text,
  unsigned16,
  signed16,
  unsigned32,
  date,
  sex,
  dateFormat,
  logLevel,
  protocol,
  accessFlags,
  setupFlags,
};

struct RecordField {
  std::string_view name;
  std::size_t offset;
  std::size_t size;
  FieldKind kind;
};

// Every field, in record order; the bytes between and after them are no
// field's.
#define RECORD_FIELD_ROW(name, kind) RecordField{#name, offsetof(UserRecord, name), sizeof(UserRecord::name), FieldKind::kind}
inline constexpr RecordField kRecordFields[] = {
    RECORD_FIELD_ROW(name, text),
    RECORD_FIELD_ROW(alias, text),
    RECORD_FIELD_ROW(password, text),
    RECORD_FIELD_ROW(level, unsigned16),
    RECORD_FIELD_ROW(country, text),
    RECORD_FIELD_ROW(state, text),
    RECORD_FIELD_ROW(city, text),
    RECORD_FIELD_ROW(address1, text),
    RECORD_FIELD_ROW(address2, text),
    RECORD_FIELD_ROW(address3, text),
    RECORD_FIELD_ROW(comment, text),
    RECORD_FIELD_ROW(forwardTo, text),
    RECORD_FIELD_ROW(birthDate, date),
    RECORD_FIELD_ROW(voicePhone, text),
    RECORD_FIELD_ROW(dataPhone, text),
    RECORD_FIELD_ROW(faxPhone, text),
    RECORD_FIELD_ROW(sex, sex),
    RECORD_FIELD_ROW(dateFormat, dateFormat),
    RECORD_FIELD_ROW(defaultProtocol, protocol),
    RECORD_FIELD_ROW(language, text),
    RECORD_FIELD_ROW(screenHeight, signed16),
    RECORD_FIELD_ROW(accessFlags, accessFlags),
    RECORD_FIELD_ROW(setupFlags, setupFlags),
    RECORD_FIELD_ROW(logLevel, logLevel),
    RECORD_FIELD_ROW(expirationDate, date),
    RECORD_FIELD_ROW(expirationLevel, unsigned16),
    RECORD_FIELD_ROW(exFlagsOn, accessFlags),
    RECORD_FIELD_ROW(exFlagsOff, accessFlags),
    RECORD_FIELD_ROW(netmailCredit, unsigned32),
};
#undef RECORD_FIELD_ROW

// Every field, in record order.
std::span<const RecordField> RecordFields();
// The field of that name (exact case), or nullptr.
const RecordField* FindRecordField(std::string_view name);
// The field of a name the program itself gives, which is in the table.
inline const RecordField& RecordFieldNamed(std::string_view name) { return *FindRecordField(name); }
// Whether two words are the same but for the case of ASCII letters, as
// choice words, setup flag names and keywords are taken.
bool SameWord(std::string_view a, std::string_view b);
// For a name that is no field: the field name (or "record") it is most
// likely a slip for, in any case; empty when none is near.
std::string_view NearestFieldName(std::string_view name);

// The range of a number field, and of the numbers a word or a letter field
// takes besides its words or letters.
std::int64_t FieldLowest(const RecordField& field);
std::int64_t FieldHighest(const RecordField& field);
// The words of a sex, dateFormat or logLevel field, by their values; none
// for any other field.
std::span<const std::string_view> FieldWords(const RecordField& field);

// The key name of setup flag bit (0..20), as the text and JSON forms use it.
std::string_view SetupFlagKey(int bit);
inline constexpr int kSetupFlagCount = 21;

// How a field's bytes hold its value: a number little-endian in the
// field's width (up to four bytes), read and written.
inline std::uint32_t GetLe(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

inline void SetLe(std::uint8_t* bytes, std::size_t size, std::uint32_t value) {
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The character naming access flag n (1..32): A..Z, then 1..6.
inline char AccessFlagLetter(int n) { return static_cast<char>(n <= 26 ? 'A' + n - 1 : '1' + n - 27); }

// Whether a protocol byte is a letter, shown as itself.
inline bool IsLetter(std::uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }
