/*
 * Finds which records hold a given name, and decides with that whether a record may take a new
 * one. The first call of Holders hashes the base's names into a sorted list; Written notes later
 * changes beside that list without touching it. Holders gathers candidates by hash from both and
 * settles each by its full key. NameAllowed asks Holders last, after the checks that need no
 * index.
 */
#include "commands/name_index.h"

#include <algorithm>
#include <cstring>

#include "commands/command_table.h"
#include "records/quoted_input.h"
#include "records/record_match.h"

namespace {

// Different keys can share a hash, so an equal hash only makes a record a candidate.
std::uint64_t Hash(std::string_view key) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (char c : key) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

const RecordField& NameField() {
  static const RecordField* const field = FindRecordField("name");
  return *field;
}

bool Deleted(const std::uint8_t* record) {
  static const RecordField* const flags = FindRecordField("setupFlags");
  return (record[flags->offset] & 1U) != 0;
}

}  // namespace

std::string NameKey(std::string_view name) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  // For "  Ann Lee " first is 2 and the last letter is at 8, so 8 + 1 - 2 = 7 bytes stay; blanks
  // inside the name are kept.
  name = name.substr(first, name.find_last_not_of(' ') + 1 - first);
  std::string key(name.size(), '\0');
  for (std::size_t i = 0; i < name.size(); ++i) key[i] = static_cast<char>(FoldCase(static_cast<std::uint8_t>(name[i])));
  return key;
}

std::string NameKeyOf(const std::uint8_t* record) {
  const RecordField& field = NameField();
  const char* bytes = reinterpret_cast<const char*>(record + field.offset);
  // A name that fills its field has no ending zero; the field's size bounds it then.
  const void* end = std::memchr(bytes, 0, field.size);
  return NameKey(std::string_view(bytes, end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - bytes)
                                                        : field.size));
}

bool NameIndex::Make(std::string& error) {
  sorted_.clear();
  sorted_.reserve(static_cast<std::size_t>(reader_.Count()));
  for (std::int32_t index = 0; index < reader_.Count(); ++index) {
    const std::uint8_t* record = reader_.Get(index, error);
    if (record == nullptr) return false;
    if (!Deleted(record)) sorted_.emplace_back(Hash(NameKeyOf(record)), index);
  }
  std::sort(sorted_.begin(), sorted_.end());
  // Set only after a full reading, so a failed one starts over at the next question.
  made_ = true;
  return true;
}

bool NameIndex::Holders(const std::string& key, std::int32_t except, std::vector<std::int32_t>& holders,
                        std::string& error) {
  holders.clear();
  if (!made_ && !Make(error)) return false;
  const std::uint64_t hash = Hash(key);
  std::vector<std::int32_t> candidates;
  // INT32_MIN is the lowest index, so this lands on the first pair with the hash.
  const auto first = std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(hash, INT32_MIN));
  for (auto at = first; at != sorted_.end() && at->first == hash; ++at) candidates.push_back(at->second);
  const auto [from, to] = written_.equal_range(hash);
  for (auto at = from; at != to; ++at) candidates.push_back(at->second);
  std::sort(candidates.begin(), candidates.end());
  // A record can be in both lists, or be written twice under one name.
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (const std::int32_t index : candidates) {
    if (index == except) continue;
    // What was written last decides, so the old hash entry of a renamed or deleted record does not
    // count.
    if (const auto written = now_.find(index); written != now_.end()) {
      if (!written->second.second && written->second.first == key) holders.push_back(index);
      continue;
    }
    const std::uint8_t* record = reader_.Get(index, error);
    if (record == nullptr) return false;
    if (!Deleted(record) && NameKeyOf(record) == key) holders.push_back(index);
  }
  return true;
}

void NameIndex::Written(std::int32_t index, const std::uint8_t* record) {
  // Kept before the index is made too: the file may not hold it yet.
  now_[index] = {NameKeyOf(record), Deleted(record)};
  if (!Deleted(record)) written_.emplace(Hash(NameKeyOf(record)), index);
}

bool NameAllowed(NameIndex& names, std::int32_t index, const std::uint8_t* current, const std::uint8_t* changed,
                 const NameRules& rules, std::string& why) {
  const std::string key = NameKeyOf(changed);
  const std::string shown = "'" + QuotedInput(FieldText(NameField(), changed)) + "'";
  if (rules.renameNeedsSaying) {
    const std::string old = NameKeyOf(current);
    // A record without a name may take one, and a change of case or outer blanks leaves the key
    // equal; neither counts as renaming.
    if (!old.empty() && old != key) {
      why = "record " + std::to_string(index + 1) + " holds '" + QuotedInput(FieldText(NameField(), current)) +
            "', not " + shown + "; give --rename to rename it, or --key name to find the record by its name";
      return false;
    }
  }
  if (key.empty()) {
    why = "is empty; every caller needs a name";
    return false;
  }
  if (rules.allowDuplicateName) return true;
  std::vector<std::int32_t> holders;
  // The record itself is excepted, or keeping its own name would be refused.
  if (!names.Holders(key, index, holders, why)) return false;
  if (holders.empty()) return true;
  why = shown + " is the name of " + RecordList(holders) + " already; " + std::string(rules.duplicateHint);
  return false;
}
