/*
 * Turns a caller's record into an HTML form and the posted form back into record bytes.
 * ValuesOfRecord gives each field's texts, RecordFormHtml draws them in groups with their notes,
 * ReadPostedForm sorts the posted pairs by field, and ApplyPostedValues writes them into a record
 * and gathers the refusals. LoadedRecords packs a record into a keyed hex text with Seal, and Open
 * checks that text and rebuilds the record from it. The password stays out of both the form and
 * the sealed text, which carries a keyed check of it instead.
 */
#include "web/record_form.h"

#include <algorithm>
#include <cstring>

#include "records/field_codec.h"
#include "screens/choice_texts.h"
#include "web/html.h"
#include "web/page_frame.h"
#include "web/secrets.h"

namespace {

// A letter's place here is its place in the 32 characters of an access flag text: A is 0, Z is 25,
// 1 is 26 and 6 is 31. ApplyPostedValues relies on this order when it writes the flags.
constexpr std::string_view kFlagLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";

struct Label {
  std::string_view field;
  std::string_view label;
};
constexpr Label kLabels[] = {
    {"name", "Name"},
    {"alias", "Alias"},
    {"password", "Password"},
    {"level", "Level"},
    {"country", "Country"},
    {"state", "State"},
    {"city", "City"},
    {"address1", "Address 1"},
    {"address2", "Address 2"},
    {"address3", "Address 3"},
    {"comment", "Comment"},
    {"forwardTo", "Forward to"},
    {"birthDate", "Birth date"},
    {"voicePhone", "Voice phone"},
    {"dataPhone", "Data phone"},
    {"faxPhone", "Fax phone"},
    {"sex", "Sex"},
    {"dateFormat", "Date format"},
    {"defaultProtocol", "Default protocol"},
    {"language", "Language"},
    {"screenHeight", "Screen height"},
    {"accessFlags", "Access flags"},
    {"setupFlags", "Setup flags"},
    {"logLevel", "Log level"},
    {"expirationDate", "Expiration date"},
    {"expirationLevel", "Expiration level"},
    {"exFlagsOn", "Ex-flags on"},
    {"exFlagsOff", "Ex-flags off"},
    {"netmailCredit", "Netmail credit"},
};

// The form's groups of fields, in the order shown.
struct Group {
  std::string_view title;
  std::vector<std::string_view> fields;
};
// Built once, at the first call. Each name must be one FindRecordField knows, as RecordFormHtml
// uses its result without a test for null. A field left out of the groups is not in the form, so a
// save does not touch it.
const std::vector<Group>& Groups() {
  static const std::vector<Group> groups = {
      {"Caller", {"name", "alias", "password", "level", "comment"}},
      {"Where", {"address1", "address2", "address3", "city", "state", "country"}},
      {"Contact", {"voicePhone", "dataPhone", "faxPhone", "forwardTo"}},
      {"Settings", {"sex", "birthDate", "dateFormat", "defaultProtocol", "language", "screenHeight", "logLevel"}},
      {"Account", {"expirationDate", "expirationLevel", "netmailCredit"}},
      {"Flags", {"accessFlags", "exFlagsOn", "exFlagsOff"}},
      {"Setup flags", {"setupFlags"}},
  };
  return groups;
}

bool IsAccessFlags(const RecordField& field) { return field.kind == FieldKind::accessFlags; }

// Empty parts are kept: "a,,b" gives three parts, and "a," gives "a" and an empty one. An empty
// text gives one empty part, not none, which is why ValuesOfRecord tests for that first.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Returns a reference into values, valid as long as they are unchanged, or to a static empty
// string, so there is no reference to a temporary when the field is missing or its list is empty.
const std::string& First(const FormValues& values, std::string_view field) {
  static const std::string none;
  const auto found = values.find(field);
  return found == values.end() || found->second.empty() ? none : found->second.front();
}

bool Holds(const FormValues& values, std::string_view field, std::string_view value) {
  const auto found = values.find(field);
  return found != values.end() && std::find(found->second.begin(), found->second.end(), value) != found->second.end();
}

// The note beside a field: why it was refused, or what it holds now.
std::string Notes(const FormNotes& notes, std::string_view field, std::string& describedBy) {
  std::string out;
  if (const auto problem = notes.problems.find(field); problem != notes.problems.end()) {
    // Besides the markup, Notes hands back the ids of the notes it made, for the input's
    // aria-describedby.
    describedBy = "problem-" + std::string(field);
    out += "<span class=\"field-problem\"" + HtmlAttribute("id", describedBy) + ">" + Html(problem->second) + "</span>";
  }
  if (const auto now = notes.elsewhere.find(field); now != notes.elsewhere.end()) {
    const std::string id = "elsewhere-" + std::string(field);
    // With both notes the ids are parted by a space, as the attribute wants: "problem-city
    // elsewhere-city".
    describedBy += (describedBy.empty() ? "" : " ") + id;
    out += "<span class=\"field-elsewhere\"" + HtmlAttribute("id", id) + ">changed elsewhere to \xE2\x80\x9C" +
           Html(now->second) + "\xE2\x80\x9D</span>";
  }
  return out;
}

std::string Described(const std::string& describedBy, bool refused) {
  std::string out;
  if (!describedBy.empty()) out += HtmlAttribute("aria-describedby", describedBy);
  if (refused) out += " aria-invalid=\"true\"";
  return out;
}

void AppendOption(std::string& out, std::string_view value, std::string_view label, bool selected) {
  out += "<option" + HtmlAttribute("value", value) + (selected ? " selected" : "") + ">" + Html(label) + "</option>";
}

// A select of the field's words (or the protocol's letters), and of the
// value shown when it is none of them.
void AppendSelect(std::string& out, const RecordField& field, const std::string& shown, const std::string& attributes) {
  const std::string name(field.name);
  out += "<select" + HtmlAttribute("name", name) + HtmlAttribute("id", "field-" + name) + attributes + ">";
  bool found = false;
  if (field.kind == FieldKind::protocol) {
    for (int row = 0; row < 4; ++row) {
      const std::string letter(1, ProtocolLetter(row));
      std::string label = ProtocolText(row);
      while (!label.empty() && label.back() == ' ') label.pop_back();
      // Remembers whether one option was the value shown; the line after the loops depends on it.
      found = found || letter == shown;
      AppendOption(out, letter, label + " (" + letter + ")", letter == shown);
    }
  } else {
    for (std::string_view word : FieldWords(field)) {
      found = found || word == shown;
      AppendOption(out, word, word, word == shown);
    }
  }
  // A value outside the list gets an option of its own, selected. Without it the browser would
  // pick the first option, and a save would change a field nobody touched.
  if (!found) AppendOption(out, shown, shown, true);
  out += "</select>";
}

void AppendCheckboxes(std::string& out, const RecordField& field, const FormValues& values) {
  const std::string name(field.name);
  // The empty value says the field is in the form even when no box is ticked.
  out += "<input type=\"hidden\"" + HtmlAttribute("name", name) + " value=\"\">";
  // All boxes of a field post the same name, so the ticked ones come back as a list under it, next
  // to the empty value.
  auto box = [&](std::string_view value, std::string_view label) {
    out += "<label class=\"flag\"><input type=\"checkbox\"" + HtmlAttribute("name", name) + HtmlAttribute("value", value) +
           (Holds(values, name, value) ? " checked" : "") + "> " + Html(label) + "</label>";
  };
  if (IsAccessFlags(field)) {
    for (const char letter : kFlagLetters) box(std::string(1, letter), std::string(1, letter));
  } else {
    for (int bit = 0; bit < kSetupFlagCount; ++bit) box(SetupFlagKey(bit), SetupFlagKey(bit));
  }
}

void AppendField(std::string& out, const RecordField& field, const FormView& view) {
  const std::string name(field.name);
  const std::string label(FieldLabel(name));
  std::string describedBy;
  // Notes must run before Described, since it fills the describedBy that Described turns into
  // attributes.
  const std::string notes = Notes(view.notes, name, describedBy);
  const std::string attributes = Described(describedBy, view.notes.problems.count(name) > 0);
  // A flag field is many inputs, so its label is the legend of a fieldset, and the fieldset
  // carries the id and the notes' attributes.
  if (field.kind == FieldKind::accessFlags || field.kind == FieldKind::setupFlags) {
    out += "<fieldset class=\"flags\"" + HtmlAttribute("id", "field-" + name) + attributes + "><legend>" + Html(label) +
           "</legend>";
    AppendCheckboxes(out, field, view.values);
    out += notes + "</fieldset>\n";
    return;
  }
  out += "<div class=\"field\"><label" + HtmlAttribute("for", "field-" + name) + ">" + Html(label) + "</label>";
  const std::string& shown = First(view.values, name);
  switch (field.kind) {
    case FieldKind::sex:
    case FieldKind::dateFormat:
    case FieldKind::logLevel:
    case FieldKind::protocol:
      AppendSelect(out, field, shown, attributes);
      break;
    default: {
      const bool secret = name == "password";
      out += "<input" + HtmlAttribute("type", secret ? "password" : "text") + HtmlAttribute("name", name) +
             HtmlAttribute("id", "field-" + name);
      // The value is left empty even when view.values holds a password, so one typed into a
      // refused form is not sent back either.
      if (secret) {
        out += " value=\"\" autocomplete=\"new-password\"";
      } else {
        out += HtmlAttribute("value", shown);
      }
      if (field.kind == FieldKind::text) {
        out += HtmlAttribute("maxlength", std::to_string(field.size - 1));
      } else if (field.kind == FieldKind::date) {
        out += " placeholder=\"DD/MM/YY\" inputmode=\"numeric\"";
      } else {
        out += " inputmode=\"numeric\"";
      }
      out += attributes + ">";
      if (secret) {
        // Read from the record itself, because ValuesOfRecord leaves the password out of the
        // values.
        const bool set = !FieldText(field, view.record).empty();
        out += std::string("<span class=\"hint\">") + (set ? "A password is set" : "No password is set") +
               "; a new one replaces it, an empty box keeps it.</span>";
      }
    }
  }
  out += notes + "</div>\n";
}

}  // namespace

// A field without a label is shown by its own name. The result may then point into the argument,
// so the argument must live as long as the result is used.
std::string_view FieldLabel(std::string_view field) {
  for (const Label& label : kLabels) {
    if (label.field == field) return label.label;
  }
  return field;
}

FormValues ValuesOfRecord(const std::uint8_t* record) {
  FormValues values;
  for (const RecordField& field : RecordFields()) {
    const std::string name(field.name);
    if (name == "password") continue;
    const std::string text = FieldText(field, record);
    // Makes the entry even when nothing is added below: a record with no flags set gets an empty
    // list, not a missing field.
    std::vector<std::string>& list = values[name];
    if (IsAccessFlags(field)) {
      for (const char c : text) {
        // A dash stands for a flag that is off, so a text starting "A-C" gives the values "A" and
        // "C".
        if (c != '-') list.emplace_back(1, c);
      }
    } else if (field.kind == FieldKind::setupFlags) {
      if (!text.empty()) list = Split(text, ',');
    } else {
      list.push_back(text);
    }
  }
  return values;
}

// novalidate turns off the browser's own checks, so a bad value reaches the server and is refused
// there with a note beside its field.
std::string RecordFormHtml(const FormView& view) {
  std::string out = "<form method=\"post\" class=\"record\"" +
                    HtmlAttribute("action", "/users/" + std::to_string(view.number)) + " novalidate>\n";
  out += CsrfInput(view.csrf);
  out += "<input type=\"hidden\" name=\"loaded\"" + HtmlAttribute("value", view.loaded) + ">\n";
  for (const Group& group : Groups()) {
    out += "<fieldset class=\"group\"><legend>" + Html(group.title) + "</legend>\n";
    for (std::string_view name : group.fields) AppendField(out, *FindRecordField(name), view);
    out += "</fieldset>\n";
  }
  out += "<div class=\"actions\"><label class=\"flag\"><input type=\"checkbox\" name=\"allowDuplicateName\" value=\"yes\"";
  out += view.allowDuplicateName ? " checked" : "";
  out += "> Let this caller have a name another caller has</label>"
         "<button type=\"submit\" name=\"save\" value=\"save\">Save</button></div>\n</form>\n";
  return out;
}

// Only sorts the pairs; nothing is checked here, the CSRF token included. A field's values are
// kept in the order posted, repeats too, while for csrf, loaded and allowDuplicateName the last
// one given counts. Names that are no record field, such as the save button's, are dropped.
PostedForm ReadPostedForm(const std::vector<std::pair<std::string, std::string>>& pairs) {
  PostedForm form;
  for (const auto& [name, value] : pairs) {
    if (name == "csrf") {
      form.csrf = value;
    } else if (name == "loaded") {
      form.loaded = value;
    } else if (name == "allowDuplicateName") {
      form.allowDuplicateName = value == "yes";
    } else if (FindRecordField(name) != nullptr) {
      form.values[name].push_back(value);
    }
  }
  return form;
}

// Each field is applied by itself, and a refused one does not stop the others. When the map
// returned is not empty, the record may therefore hold some of the new values already, and the
// caller must look at the map before using it.
std::map<std::string, std::string, std::less<>> ApplyPostedValues(const FormValues& values, std::uint8_t* record) {
  std::map<std::string, std::string, std::less<>> refused;
  for (const RecordField& field : RecordFields()) {
    const std::string name(field.name);
    const auto given = values.find(name);
    // A field that was not posted keeps what the record holds.
    if (given == values.end()) continue;
    std::string text;
    if (IsAccessFlags(field)) {
      // Starts with every flag off and sets the posted ones: "A", "C" and "1" put their letters at
      // 0, 2 and 26. With no box ticked only the form's empty value comes, it is skipped, and the
      // 32 dashes clear the whole set.
      text.assign(32, '-');
      std::string problem;
      for (const std::string& value : given->second) {
        if (value.empty()) continue;
        // A value longer than one character cannot be a flag, so it is refused without a search.
        const std::size_t at = value.size() == 1 ? kFlagLetters.find(value[0]) : std::string_view::npos;
        if (at == std::string_view::npos) {
          problem = "\"" + value + "\" is no flag of the set (A to Z, 1 to 6)";
          break;
        }
        text[at] = value[0];
      }
      if (!problem.empty()) {
        refused[name] = problem;
        continue;
      }
    } else if (field.kind == FieldKind::setupFlags) {
      for (const std::string& value : given->second) {
        if (value.empty()) continue;
        // Joins the keys with commas, the form ValuesOfRecord splits; with no box ticked the text
        // stays empty.
        text += (text.empty() ? "" : ",") + value;
      }
    } else {
      // These fields have one input each. The list must not be empty, as front() is taken below;
      // ReadPostedForm makes an entry only together with a value.
      if (given->second.size() > 1) {
        refused[name] = "is given more than once";
        continue;
      }
      text = given->second.front();
      if (name == "password" && text.empty()) continue;  // an empty box keeps the password
    }
    const FieldValue* which = nullptr;
    std::string why;
    FieldValue value;
    value.field = &field;
    value.text = text;
    // One value to a call, so the reason given belongs to this field.
    if (!ApplyValues({value}, record, which, why)) refused[name] = why;
  }
  return refused;
}

// Covers all bytes of the password field, not just its text. The "password:" in front keeps this
// check apart from the "loaded:" one made with the same key, so neither can stand in for the
// other.
std::string LoadedRecords::PasswordCheck(const std::uint8_t* record) const {
  const RecordField& password = *FindRecordField("password");
  return KeyedCheck(key_, "password:" + std::string(reinterpret_cast<const char*>(record + password.offset),
                                                    password.size))
      .substr(0, 16);
}

// The layout, before it is made hex: 4 bytes of index, 2 of record size, the record with its
// password zeroed, 16 of password check and 16 of check over all that comes before. Open reads by
// these offsets, so both must change together.
std::string LoadedRecords::Seal(std::int32_t index, const std::uint8_t* record, std::size_t recordSize) const {
  const RecordField& password = *FindRecordField("password");
  std::string payload;
  // Lowest byte first: index 300 is 0x012C and becomes 2C 01 00 00. The size below goes the same
  // way, 1000 as E8 03, and has to fit in 16 bits.
  for (int shift = 0; shift < 32; shift += 8) payload.push_back(static_cast<char>((index >> shift) & 0xFF));
  payload.push_back(static_cast<char>(recordSize & 0xFF));
  payload.push_back(static_cast<char>((recordSize >> 8) & 0xFF));
  std::string bytes(reinterpret_cast<const char*>(record), recordSize);
  // Blanked in the copy, not in the record, so that PasswordCheck below still sees the real
  // password.
  std::fill(bytes.begin() + static_cast<long>(password.offset),
            bytes.begin() + static_cast<long>(password.offset + password.size), '\0');
  payload += bytes;
  payload += PasswordCheck(record);
  // Made last, so that it covers the index, the size, the record and the password check.
  payload += KeyedCheck(key_, "loaded:" + payload).substr(0, 16);
  return ToHex(std::vector<std::uint8_t>(payload.begin(), payload.end()));
}

// False when the text has the wrong length, is not hex, fails its check or was made for another
// index or record size; loaded is left as it was then. On success loaded holds the record as
// sealed, with a password field made from now.
bool LoadedRecords::Open(std::string_view sealed, std::int32_t index, std::size_t recordSize, const std::uint8_t* now,
                         RecordBytes& loaded) const {
  std::vector<std::uint8_t> raw;
  // The 32 are the two checks. A record of 1000 bytes makes 1038 bytes, so 2076 hex digits. With
  // the length settled here, the fixed offsets below stay inside raw.
  if (sealed.size() != (4 + 2 + recordSize + 32) * 2 || !FromHex(std::string(sealed), raw)) return false;
  const std::string payload(raw.begin(), raw.end() - 16);
  const std::string check(raw.end() - 16, raw.end());
  // Compared before a byte of the payload is used, so what is read below is what Seal made with
  // this key.
  if (!SameSecret(check, KeyedCheck(key_, "loaded:" + payload).substr(0, 16))) return false;
  std::uint32_t sealedIndex = 0;
  // Puts the index together from its lowest byte, in unsigned arithmetic so that a shift by 24
  // cannot overflow: 2C 01 00 00 is 44 + 256 = 300.
  for (int i = 0; i < 4; ++i) sealedIndex |= static_cast<std::uint32_t>(raw[static_cast<std::size_t>(i)]) << (8 * i);
  const std::size_t sealedSize = raw[4] | (static_cast<std::size_t>(raw[5]) << 8);
  // A text can pass its check and still belong to another record; it is refused here.
  if (sealedIndex != static_cast<std::uint32_t>(index) || sealedSize != recordSize) return false;
  // Bytes past the record stay zero. recordSize must be no larger than kBufferSize, or the copy
  // would run past the end.
  loaded.assign(UserBase::kBufferSize, 0);
  std::copy(raw.begin() + 6, raw.begin() + 6 + static_cast<long>(recordSize), loaded.begin());
  const RecordField& password = *FindRecordField("password");
  // The sealed bytes have zeros here. With the password of now in their place, a comparison of
  // loaded and now finds no change when there was none.
  std::memcpy(loaded.data() + password.offset, now + password.offset, password.size);
  // The check of the password as sealed starts at 6 + recordSize. If it differs from that of now,
  // turning all bits of the first byte makes the field differ for certain, 0x41 becoming 0xBE,
  // though the old password itself is not known.
  if (!SameSecret(payload.substr(6 + recordSize, 16), PasswordCheck(now))) {
    // Changed since: the record as loaded held another password than now.
    loaded[password.offset] ^= 0xFF;
  }
  return true;
}
