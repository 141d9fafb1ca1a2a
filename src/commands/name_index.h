// The callers' names of a user base, for finding a record by its name and
// for refusing a name that another caller holds. Names are compared as a
// sysop reads them: without regard to case (ASCII and the accented letters
// of code page 437, as the find does) or to blanks around them; records
// flagged deleted do not count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/user_base_access.h"

// name (code page 437 bytes) as names are compared: case folded, the
// blanks around it left out.
std::string NameKey(std::string_view name);
// The key of the name a record image holds.
std::string NameKeyOf(const std::uint8_t* record);

class NameIndex;

// What is checked of a new name beside the name field's own form.
struct NameRules {
  bool allowDuplicateName = false;  // a name another caller holds may be given
  bool renameNeedsSaying = false;   // a name other than the record's is refused (import --key record)
  // What the refusal of a name another caller holds says to do about it.
  std::string_view duplicateHint = "give --allow-duplicate-name to let a second caller have it";
};

// Whether record index, which holds current, may take the new name that
// changed holds: never an empty one, and (unless the rules allow it) none
// that another record not flagged deleted holds; false with why set, as
// import and set say it.
bool NameAllowed(NameIndex& names, std::int32_t index, const std::uint8_t* current, const std::uint8_t* changed,
                 const NameRules& rules, std::string& why);

class NameIndex {
 public:
  // The index is made from the base at the first question, by one reading
  // of every record; only a hash of each key is kept.
  explicit NameIndex(RecordReader& reader) : reader_(reader) {}

  // The records not flagged deleted whose name has key (but for record
  // except), in order, each read afresh to be sure; false with error set
  // when the base cannot be read. Reading moves the reader.
  bool Holders(const std::string& key, std::int32_t except, std::vector<std::int32_t>& holders, std::string& error);
  // Record index holds record from now on (written, or queued to be written
  // in a group not yet flushed, when the file does not hold it yet): its
  // name is found under the new key, and its deleted flag counts as record
  // has it.
  void Written(std::int32_t index, const std::uint8_t* record);

 private:
  bool Make(std::string& error);

  RecordReader& reader_;
  bool made_ = false;
  std::vector<std::pair<std::uint64_t, std::int32_t>> sorted_;  // by hash of the key
  std::unordered_multimap<std::uint64_t, std::int32_t> written_;  // names written since
  // What a record written since holds: its name's key, and whether it is
  // flagged deleted.
  std::unordered_map<std::int32_t, std::pair<std::string, bool>> now_;
};
