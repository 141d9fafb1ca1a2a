// An entry's line: written in this version's form, and the parts of that
// form that are not JSON's as its reader (journal_parse.cpp, which reads
// the forms of the versions before too) takes them.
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

// The value of each byte as a base64 digit, -1 for any other: a long read
// decodes many spans.
constexpr std::array<std::int8_t, 256> MakeBase64Values() {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int k = 0; k < 64; ++k) values[static_cast<unsigned char>(kBase64[k])] = static_cast<std::int8_t>(k);
  return values;
}
constexpr std::array<std::int8_t, 256> kBase64Values = MakeBase64Values();

}  // namespace

bool FromBase64(std::string_view text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  auto value = [](char c) -> int { return kBase64Values[static_cast<unsigned char>(c)]; };
  bytes.reserve(text.size() / 4 * 3);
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
