// An entry's line: written in this version's form, read in it and in the
// forms of the versions before. This is the one place that knows them.
//
// Form 3 (written): the base named by JournalBaseName and its file, the
// changed fields by name alone, and the span as its offset and its bytes
// before and after, in base64; the fields' values are read from those
// bytes, so that no text of a record is written twice (or at all: the
// line holds no record text that would need escaping).
// Form 2: the base by its path, each change with its values as text, the
// span as offset and length beside "spanBefore" and "spanAfter".
// Form 1: as 2, with the whole record before and after in hex in place of
// the span's bytes and the checks.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "journal/journal_lines.h"
#include "records/field_codec.h"
#include "records/json_text.h"
#include "records/user_record.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <typename T>
void AppendNumber(std::string& out, T value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void AppendBase64(std::string& out, const std::vector<std::uint8_t>& bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t a = bytes[i];
    const std::uint32_t b = i + 1 < size ? bytes[i + 1] : 0;
    const std::uint32_t c = i + 2 < size ? bytes[i + 2] : 0;
    const std::uint32_t triple = (a << 16) | (b << 8) | c;
    const char quad[4] = {kBase64[(triple >> 18) & 63], kBase64[(triple >> 12) & 63],
                          i + 1 < size ? kBase64[(triple >> 6) & 63] : '=', i + 2 < size ? kBase64[triple & 63] : '='};
    out.append(quad, 4);
  }
}

// Base64 with its padding, as AppendBase64 writes it; false for anything
// else.
bool FromBase64(std::string_view text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  auto value = [](char c) -> int {
    const char* at = std::strchr(kBase64, c);
    return c != '\0' && at != nullptr ? static_cast<int>(at - kBase64) : -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    std::uint32_t triple = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int v = k >= 4 - static_cast<std::size_t>(pad) ? 0 : value(text[i + k]);
      if (v < 0) return false;
      triple = (triple << 6) | static_cast<std::uint32_t>(v);
    }
    bytes.push_back(static_cast<std::uint8_t>(triple >> 16));
    if (pad < 2) bytes.push_back(static_cast<std::uint8_t>(triple >> 8));
    if (pad < 1) bytes.push_back(static_cast<std::uint8_t>(triple));
  }
  return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Two runs of 1 to 16 lower-case hex digits with a colon between, as
// FileIdentity writes them.
bool IsFileIdentity(std::string_view text) {
  const std::size_t colon = text.find(':');
  auto hex = [](std::string_view digits) {
    return !digits.empty() && digits.size() <= 16 && std::all_of(digits.begin(), digits.end(), IsHexDigit);
  };
  return colon != std::string_view::npos && hex(text.substr(0, colon)) && hex(text.substr(colon + 1));
}

bool CheckFromText(const std::string& text, std::uint64_t& check) {
  if (!IsEntryId(text)) return false;  // the same form: 16 hex digits
  check = EntryIdValue(text);
  return true;
}

// A whole number of the line that fits in T, or an exception: a number
// written with a fraction or an exponent, or out of T's range, is damage,
// never converted (a record 4294967297 is no record 1).
template <typename T>
T WholeNumber(const JournalJson& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (std::cmp_greater_equal(number, std::numeric_limits<T>::min()) &&
        std::cmp_less_equal(number, std::numeric_limits<T>::max())) {
      return static_cast<T>(number);
    }
  }
  throw std::out_of_range("not a whole number in range");
}

// The changes of forms 1 and 2: each field with its values as text.
void ReadChangeTexts(const JournalJson& list, std::vector<JournalChange>& changes) {
  for (const JournalJson& change : list) {
    JournalChange c;
    c.field = change.at("field").get<std::string>();
    if (change.contains("changed")) {
      c.secret = true;
    } else {
      c.before = change.at("before").get<std::string>();
      c.after = change.at("after").get<std::string>();
    }
    changes.push_back(std::move(c));
  }
}

bool ReadChecks(const JournalJson& checks, JournalEntry& entry) {
  return checks.is_array() && checks.size() == 2 && CheckFromText(checks.at(0).get<std::string>(), entry.checkBefore) &&
         CheckFromText(checks.at(1).get<std::string>(), entry.checkAfter);
}

// Form 3's span: [offset, bytes before, bytes after].
bool ReadSpan(const JournalJson& span, JournalEntry& entry) {
  return span.is_array() && span.size() == 3 &&
         TakeSpanOfForm3(WholeNumber<std::size_t>(span.at(0)), span.at(1).get_ref<const std::string&>(),
                         span.at(2).get_ref<const std::string&>(), entry);
}

// Form 3's changes: the fields by name.
bool ReadChangedFields(const JournalJson& list, JournalEntry& entry) {
  if (!list.is_array()) return false;
  for (const JournalJson& name : list) {
    if (!TakeChangedField(name.get_ref<const std::string&>(), entry)) return false;
  }
  return true;
}

// The bytes an entry of form 1 or 2 keeps of the record: the span's bytes
// with the check values of the whole record, or (form 1) the whole record
// twice, from which the span's bytes and the checks are taken.
bool ReadOldImages(const JournalJson& line, JournalEntry& entry) {
  const JournalJson& span = line.at("span");
  if (!span.is_array() || span.size() != 2) return false;
  entry.spanOffset = WholeNumber<std::size_t>(span.at(0));
  entry.spanLength = WholeNumber<std::size_t>(span.at(1));
  if (line.contains("before") || line.contains("after")) {
    if (!FromHex(line.at("before").get<std::string>(), entry.before)) return false;
    if (!FromHex(line.at("after").get<std::string>(), entry.after)) return false;
    if (entry.before.size() != entry.after.size() || entry.spanOffset > entry.before.size() ||
        entry.spanLength > entry.before.size() - entry.spanOffset) {
      return false;
    }
    const auto first = entry.before.begin() + static_cast<long>(entry.spanOffset);
    entry.spanBefore.assign(first, first + static_cast<long>(entry.spanLength));
    const auto firstAfter = entry.after.begin() + static_cast<long>(entry.spanOffset);
    entry.spanAfter.assign(firstAfter, firstAfter + static_cast<long>(entry.spanLength));
    entry.checkBefore = RecordCheck(entry.before.data(), entry.before.size());
    entry.checkAfter = RecordCheck(entry.after.data(), entry.after.size());
    return true;
  }
  return FromBase64(line.at("spanBefore").get<std::string>(), entry.spanBefore) &&
         FromBase64(line.at("spanAfter").get<std::string>(), entry.spanAfter) &&
         entry.spanBefore.size() == entry.spanLength && entry.spanAfter.size() == entry.spanLength &&
         ReadChecks(line.at("checks"), entry);
}

}  // namespace

bool TakeSpanOfForm3(std::size_t offset, std::string_view before, std::string_view after, JournalEntry& entry) {
  // As many bytes each (whether they fit the base's records is for
  // SpanFits to judge).
  entry.spanOffset = offset;
  if (!FromBase64(before, entry.spanBefore) || !FromBase64(after, entry.spanAfter) ||
      entry.spanBefore.size() != entry.spanAfter.size()) {
    return false;
  }
  entry.spanLength = entry.spanBefore.size();
  return true;
}

bool TakeChangedField(std::string_view name, JournalEntry& entry) {
  const RecordField* field = FindRecordField(name);
  if (field == nullptr || field->offset < entry.spanOffset ||
      field->offset - entry.spanOffset + field->size > entry.spanLength) {
    return false;
  }
  const bool twice = std::any_of(entry.changes.begin(), entry.changes.end(),
                                 [&](const JournalChange& change) { return change.field == field->name; });
  if (twice) return false;
  JournalChange change;
  change.field = field->name;
  if (change.field == "password") {
    change.secret = true;
  } else {
    // The field's bytes in a record of their own, read as the commands
    // read a record's field.
    std::array<std::uint8_t, kUserRecordSize> before{};
    std::array<std::uint8_t, kUserRecordSize> after{};
    const std::size_t at = field->offset - entry.spanOffset;
    std::memcpy(before.data() + field->offset, entry.spanBefore.data() + at, field->size);
    std::memcpy(after.data() + field->offset, entry.spanAfter.data() + at, field->size);
    FieldTextTo(*field, before.data(), change.before);
    FieldTextTo(*field, after.data(), change.after);
  }
  entry.changes.push_back(std::move(change));
  return true;
}

void AppendEntryLine(std::string& line, const JournalEntry& entry) {
  // Written by hand, not through a JSON value: an import writes a line for
  // every record it changes. Every text but the source is of an alphabet
  // that needs no escape (ids, the time, the base's name and file).
  line += "{\"entry\":\"";
  line += entry.id;
  if (!entry.batch.empty()) {
    line += "\",\"batch\":\"";
    line += entry.batch;
  }
  line += "\",\"time\":\"";
  line += entry.time;
  line += "\",\"node\":";
  AppendNumber(line, entry.node);
  line += ",\"source\":";
  AppendJsonString(line, entry.source);
  line += ",\"base\":\"";
  line += entry.users;
  if (!entry.file.empty()) {
    line += "\",\"file\":\"";
    line += entry.file;
  }
  line += "\",\"record\":";
  AppendNumber(line, entry.record);
  line += ",\"changes\":[";
  for (std::size_t i = 0; i < entry.changes.size(); ++i) {
    line += i == 0 ? "\"" : ",\"";
    line += entry.changes[i].field;
    line += '"';
  }
  line += "],\"span\":[";
  AppendNumber(line, entry.spanOffset);
  line += ",\"";
  AppendBase64(line, entry.spanBefore);
  line += "\",\"";
  AppendBase64(line, entry.spanAfter);
  line += "\"]";
  if (!entry.undoes.empty()) {
    line += ",\"undoes\":\"";
    line += entry.undoes;
    line += '"';
  }
  line += ",\"checks\":[\"";
  AppendHex64(line, entry.checkBefore);
  line += "\",\"";
  AppendHex64(line, entry.checkAfter);
  line += "\"]}";
}

std::string EntryLine(const JournalEntry& entry) {
  std::string line;
  AppendEntryLine(line, entry);
  return line;
}

bool EntryFromJson(const JournalJson& line, JournalEntry& entry) {
  try {
    entry.id = line.at("entry").get<std::string>();
    if (line.contains("batch")) entry.batch = line.at("batch").get<std::string>();
    entry.time = line.at("time").get<std::string>();
    entry.node = WholeNumber<int>(line.at("node"));
    entry.source = line.at("source").get<std::string>();
    const bool third = line.contains("base");
    if (third) {
      entry.users = line.at("base").get<std::string>();
      if (!IsEntryId(entry.users)) return false;  // the same form: 16 hex digits
    } else {
      entry.users = JournalBaseName(line.at("users").get<std::string>());
    }
    if (line.contains("file")) {
      entry.file = line.at("file").get<std::string>();
      if (!IsFileIdentity(entry.file)) return false;
    }
    entry.record = WholeNumber<std::int32_t>(line.at("record"));
    if (line.contains("undoes")) entry.undoes = line.at("undoes").get<std::string>();
    if (!IsEntryId(entry.id) || (!entry.undoes.empty() && !IsEntryId(entry.undoes)) ||
        (!entry.batch.empty() && !IsEntryId(entry.batch))) {
      return false;
    }
    if (third) {
      return ReadSpan(line.at("span"), entry) && ReadChecks(line.at("checks"), entry) &&
             ReadChangedFields(line.at("changes"), entry);
    }
    ReadChangeTexts(line.at("changes"), entry.changes);
    return ReadOldImages(line, entry);
  } catch (const JournalJson::exception&) {
    return false;
  } catch (const std::exception&) {  // a number too large for its field
    return false;
  }
}

bool EntryFromLine(std::string_view text, std::string_view id, JournalEntry& entry) {
  const JournalJson line = JournalJson::parse(text.begin(), text.end(), nullptr, false);
  return line.is_object() && EntryFromJson(line, entry) && entry.id == id;
}
