// An entry's line read back into the entry: each key of the line taken as
// the field it names, in the form this version writes (the base by its
// name, the span's offset and bytes, the fields by name, the checks; see
// journal_entry_line.cpp) or the forms of the versions before (the base
// by its path and each change with its values; the span's bytes and the
// checks, or the whole record before and after). simdjson parses the line: a history of many entries,
// an undo of a large batch and a start read many of them, and nlohmann's
// parser took some fifteen times as long over each. A key given twice
// counts with its last value, and a line that is not one JSON object, or
// whose fields are not of their kinds, holds no entry.
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "journal/journal_lines.h"
#include "records/json_library.h"
#include "records/json_text.h"

namespace {

using Element = simdjson::dom::element;
using Kind = simdjson::dom::element_type;

// Lines longer than this are looked over before they are parsed, and
// parsed with a parser of their own that is let go afterwards: a parse
// takes memory for each value of the line, and keeps its buffers as large
// as the longest line it was given.
constexpr std::size_t kLookedOverAbove = std::size_t{1} << 16;
// The most values such a line may hold: an entry of the version before,
// with both whole records, holds under a hundred.
constexpr std::size_t kMostValues = 4096;

// Two runs of 1 to 16 lower-case hex digits with a colon between, as
// FileIdentity writes them.
bool IsFileIdentity(std::string_view text) {
  const std::size_t colon = text.find(':');
  auto hex = [](std::string_view digits) {
    return !digits.empty() && digits.size() <= 16 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  };
  return colon != std::string_view::npos && hex(text.substr(0, colon)) && hex(text.substr(colon + 1));
}

// A check value as entries write it: 16 hex digits, the form of an id.
bool CheckFromText(std::string_view text, std::uint64_t& check) {
  if (!IsEntryId(text)) return false;
  check = EntryIdValue(text);
  return true;
}

// The text of a string value; false for any other value or none.
bool Text(const std::optional<Element>& value, std::string_view& text) {
  return value && value->get_string().get(text) == simdjson::SUCCESS;
}

bool Text(const std::optional<Element>& value, std::string& text) {
  std::string_view view;
  if (!Text(value, view)) return false;
  text.assign(view);
  return true;
}

// A whole number of the line that fits in T: a number written with a
// fraction or an exponent, or out of T's range, is damage, never converted
// (a record 4294967297 is no record 1).
template <typename T>
bool WholeNumber(const std::optional<Element>& value, T& number) {
  if (!value) return false;
  if (value->type() == Kind::UINT64) {
    const std::uint64_t n = value->get_uint64().value_unsafe();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    number = static_cast<T>(n);
    return true;
  }
  if (value->type() != Kind::INT64) return false;
  const std::int64_t n = value->get_int64().value_unsafe();
  if (std::cmp_less(n, std::numeric_limits<T>::min()) || std::cmp_greater(n, std::numeric_limits<T>::max())) {
    return false;
  }
  number = static_cast<T>(n);
  return true;
}

// The members of an entry's line its fields come from.
struct EntryMembers {
  std::optional<Element> entry, batch, time, node, source, base, users, file, record, span, changes, undoes, before,
      after, spanBefore, spanAfter, checks;

  // Takes the member of key (the last of a key given twice).
  void Take(std::string_view key, Element value) {
    static constexpr std::pair<std::string_view, std::optional<Element> EntryMembers::*> kKeys[] = {
        {"entry", &EntryMembers::entry},       {"batch", &EntryMembers::batch},
        {"time", &EntryMembers::time},         {"node", &EntryMembers::node},
        {"source", &EntryMembers::source},     {"base", &EntryMembers::base},
        {"users", &EntryMembers::users},
        {"file", &EntryMembers::file},         {"record", &EntryMembers::record},
        {"span", &EntryMembers::span},         {"changes", &EntryMembers::changes},
        {"undoes", &EntryMembers::undoes},     {"before", &EntryMembers::before},
        {"after", &EntryMembers::after},       {"spanBefore", &EntryMembers::spanBefore},
        {"spanAfter", &EntryMembers::spanAfter}, {"checks", &EntryMembers::checks},
    };
    for (const auto& [name, member] : kKeys) {
      if (key == name) {
        this->*member = value;
        return;
      }
    }
  }
};

// One changed field, from an object of the list.
bool ReadChange(Element value, JournalChange& change) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  std::optional<Element> field, before, after;
  bool secret = false;
  for (const simdjson::dom::key_value_pair member : object) {
    if (member.key == "field") {
      field = member.value;
    } else if (member.key == "changed") {
      secret = true;
    } else if (member.key == "before") {
      before = member.value;
    } else if (member.key == "after") {
      after = member.value;
    }
  }
  if (!Text(field, change.field)) return false;
  change.secret = secret;
  return secret || (Text(before, change.before) && Text(after, change.after));
}

// The changed fields: each of a list (or, as a JSON reader may iterate
// them, of the values of an object; none for null).
bool ReadChanges(const std::optional<Element>& list, std::vector<JournalChange>& changes) {
  if (!list) return false;
  auto take = [&](Element value) {
    JournalChange change;
    if (!ReadChange(value, change)) return false;
    changes.push_back(std::move(change));
    return true;
  };
  simdjson::dom::array array;
  simdjson::dom::object object;
  switch (list->type()) {
    case Kind::ARRAY:
      if (list->get_array().get(array) != simdjson::SUCCESS) return false;
      for (const Element value : array) {
        if (!take(value)) return false;
      }
      return true;
    case Kind::OBJECT:
      if (list->get_object().get(object) != simdjson::SUCCESS) return false;
      for (const simdjson::dom::key_value_pair member : object) {
        if (!take(member.value)) return false;
      }
      return true;
    case Kind::NULL_VALUE:
      return true;
    default:
      return false;
  }
}

// The check values of the whole record before and after, as 16 hex digits
// each.
bool ReadChecks(const EntryMembers& line, JournalEntry& entry) {
  simdjson::dom::array checks;
  if (!line.checks || line.checks->get_array().get(checks) != simdjson::SUCCESS || checks.size() != 2) return false;
  std::string_view checkBefore;
  std::string_view checkAfter;
  return checks.at(0).get_string().get(checkBefore) == simdjson::SUCCESS &&
         checks.at(1).get_string().get(checkAfter) == simdjson::SUCCESS && CheckFromText(checkBefore, entry.checkBefore) &&
         CheckFromText(checkAfter, entry.checkAfter);
}

// The bytes an entry keeps of the record: its span's bytes with the check
// values of the whole record, or, in the version before, the whole record
// twice (from which the span's bytes and the checks are taken).
bool ReadImages(const EntryMembers& line, JournalEntry& entry) {
  if (line.before || line.after) {
    std::string before;
    std::string after;
    if (!Text(line.before, before) || !FromHex(before, entry.before)) return false;
    if (!Text(line.after, after) || !FromHex(after, entry.after)) return false;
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
  std::string_view spanBefore;
  std::string_view spanAfter;
  return Text(line.spanBefore, spanBefore) && FromBase64(spanBefore, entry.spanBefore) &&
         Text(line.spanAfter, spanAfter) && FromBase64(spanAfter, entry.spanAfter) &&
         entry.spanBefore.size() == entry.spanLength && entry.spanAfter.size() == entry.spanLength &&
         ReadChecks(line, entry);
}

// The span, the checks and the changed fields of this version's form: the
// span [offset, bytes before, bytes after], the fields by name alone, their
// values read from the span's bytes.
bool ReadFormThree(const EntryMembers& line, JournalEntry& entry) {
  simdjson::dom::array span;
  std::size_t offset = 0;
  std::string_view before;
  std::string_view after;
  if (!line.span || line.span->get_array().get(span) != simdjson::SUCCESS || span.size() != 3 ||
      !WholeNumber(std::optional<Element>(span.at(0).value_unsafe()), offset) ||
      span.at(1).get_string().get(before) != simdjson::SUCCESS ||
      span.at(2).get_string().get(after) != simdjson::SUCCESS || !TakeSpanOfForm3(offset, before, after, entry) ||
      !ReadChecks(line, entry)) {
    return false;
  }
  simdjson::dom::array names;
  if (!line.changes || line.changes->get_array().get(names) != simdjson::SUCCESS) return false;
  for (const Element name : names) {
    std::string_view text;
    if (name.get_string().get(text) != simdjson::SUCCESS || !TakeChangedField(text, entry)) return false;
  }
  return true;
}

bool EntryFromMembers(const EntryMembers& line, JournalEntry& entry) {
  if (!Text(line.entry, entry.id) || (line.batch && !Text(line.batch, entry.batch)) || !Text(line.time, entry.time) ||
      !WholeNumber(line.node, entry.node) || !Text(line.source, entry.source)) {
    return false;
  }
  // This version's form names the base by its name (JournalBaseName, 16
  // hex digits); the forms before by its path.
  const bool third = line.base.has_value();
  if (third) {
    if (!Text(line.base, entry.users) || !IsEntryId(entry.users)) return false;
  } else {
    std::string_view path;
    if (!Text(line.users, path)) return false;
    entry.users = JournalBaseName(path);
  }
  if (line.file && (!Text(line.file, entry.file) || !IsFileIdentity(entry.file))) return false;
  if (!WholeNumber(line.record, entry.record)) return false;
  if (line.undoes && !Text(line.undoes, entry.undoes)) return false;
  if (!IsEntryId(entry.id) || (!entry.undoes.empty() && !IsEntryId(entry.undoes)) ||
      (!entry.batch.empty() && !IsEntryId(entry.batch))) {
    return false;
  }
  if (third) return ReadFormThree(line, entry);
  simdjson::dom::array span;
  if (!line.span || line.span->get_array().get(span) != simdjson::SUCCESS || span.size() != 2 ||
      !WholeNumber(std::optional<Element>(span.at(0).value_unsafe()), entry.spanOffset) ||
      !WholeNumber(std::optional<Element>(span.at(1).value_unsafe()), entry.spanLength)) {
    return false;
  }
  if (!ReadChanges(line.changes, entry.changes)) return false;
  return ReadImages(line, entry);
}

bool ParsedEntry(simdjson::dom::parser& parser, std::string_view text, JournalEntry& entry) {
  Element root;
  simdjson::dom::object object;
  if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS ||
      root.get_object().get(object) != simdjson::SUCCESS) {
    return false;
  }
  EntryMembers members;
  for (const simdjson::dom::key_value_pair member : object) members.Take(member.key, member.value);
  return EntryFromMembers(members, entry);
}

}  // namespace

bool EntryFromLine(std::string_view text, std::string_view id, JournalEntry& entry) {
  bool whole = false;
  if (text.size() <= kLookedOverAbove) {
    thread_local simdjson::dom::parser parser;
    whole = ParsedEntry(parser, text, entry);
  } else if (!HoldsMoreJsonValues(text, kMostValues)) {
    simdjson::dom::parser parser;
    whole = ParsedEntry(parser, text, entry);
  }
  return whole && entry.id == id;
}

bool EntryParserReady(std::string& why) { return JsonLibraryOpen(why); }
