// The record's fields: the one table of their names, places and kinds that
// everything reading a record by field goes by (the field codec of the
// commands and the journal, the merge of a save with another program's
// write).
#pragma once

#include <cstddef>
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
