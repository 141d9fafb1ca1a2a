// The record page's form: every field of the record as `show` decodes it,
// each an input, a select or a group of checkboxes with the name
// `tarvik fields` gives the field (a flag checkbox: the field's name, its
// letter or setup flag name as its value); and the form as posted, read
// back into the record with import's checks and messages. The password is
// never put into the page: the form says whether one is set and takes a
// new one.
//
// The form carries the record as it was loaded (`loaded`), sealed with a
// key of this run of the server, its password replaced by a keyed check of
// it, so that a save can be merged with what another program wrote since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "web/web_base.h"

// Field values as the form holds them, by field name: one value a field,
// one per flag set for the flag fields.
using FormValues = std::map<std::string, std::vector<std::string>, std::less<>>;

// The record's values as the form shows them.
FormValues ValuesOfRecord(const std::uint8_t* record);

// What the form says beside its fields.
struct FormNotes {
  std::map<std::string, std::string, std::less<>> problems;   // a refused value: why
  std::map<std::string, std::string, std::less<>> elsewhere;  // changed elsewhere: what it holds now
};

struct FormView {
  long number = 0;
  const std::uint8_t* record = nullptr;  // the record shown (its password: set or not)
  FormValues values;                     // what the inputs hold
  FormNotes notes;
  std::string csrf;
  std::string loaded;                    // the sealed record as loaded
  bool allowDuplicateName = false;
};
std::string RecordFormHtml(const FormView& view);

// The label of a field on the page.
std::string_view FieldLabel(std::string_view field);

// A posted form's values and its other inputs.
struct PostedForm {
  FormValues values;  // only the fields it gives
  std::string csrf;
  std::string loaded;
  bool allowDuplicateName = false;
};
// pairs: the posted name=value pairs, decoded, in order.
PostedForm ReadPostedForm(const std::vector<std::pair<std::string, std::string>>& pairs);

// Puts the posted values into record (the record as loaded): a value that
// the record holds already is not judged. Each field refused, with why.
std::map<std::string, std::string, std::less<>> ApplyPostedValues(const FormValues& values, std::uint8_t* record);

// Seals and opens the record as loaded.
class LoadedRecords {
 public:
  explicit LoadedRecords(std::string key) : key_(std::move(key)) {}

  std::string Seal(std::int32_t index, const std::uint8_t* record, std::size_t recordSize) const;
  // The record as loaded, from its seal and the record as it is now (its
  // password is taken when the seal's check of the password fits it);
  // false when the seal is not one this run made for this record.
  bool Open(std::string_view sealed, std::int32_t index, std::size_t recordSize, const std::uint8_t* now,
            RecordBytes& loaded) const;

 private:
  std::string PasswordCheck(const std::uint8_t* record) const;

  std::string key_;
};
