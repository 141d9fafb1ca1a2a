// The record page: every field in a form, and its save through the store,
// merged with what another program wrote since the page was loaded.
#include "commands/json_line.h"
#include "records/field_codec.h"
#include "web/html.h"
#include "web/page_frame.h"
#include "web/page_parts.h"
#include "web/web_app.h"

struct WebApp::RecordView {
  std::int32_t index = 0;
  std::int32_t count = 0;
  RecordBytes record;   // the record as it is (the name in the title, whether a password is set)
  FormValues values;    // what the inputs hold
  FormNotes notes;
  RecordBytes loaded;   // what the form carries as the record as loaded
  std::string message;  // markup of the page's message, if any
  bool alert = false;
  bool allowDuplicateName = false;
};

namespace {

const char* kDuplicateHint = "tick \xE2\x80\x9CLet this caller have a name another caller has\xE2\x80\x9D to let a second caller have it";

std::string FieldList(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += i + 1 == fields.size() ? " and " : ", ";
    out += "<a" + HtmlAttribute("href", "#field-" + fields[i]) + ">" + Html(fields[i]) + "</a>";
  }
  return out;
}

// What the form shows after a post: the record as loaded, with what was
// typed over it (never a password).
FormValues TypedValues(const RecordBytes& loaded, const PostedForm& form) {
  FormValues values = ValuesOfRecord(loaded.data());
  for (const auto& [field, typed] : form.values) {
    if (field != "password") values[field] = typed;
  }
  return values;
}

// The posted values put into wanted (the record as loaded): each field
// refused, with why; a new name another caller has is refused unless the
// form lets it.
std::map<std::string, std::string, std::less<>> ApplyForm(const WebBase& base, std::int32_t index,
                                                          const RecordBytes& loaded, const PostedForm& form,
                                                          RecordBytes& wanted) {
  std::map<std::string, std::string, std::less<>> problems = ApplyPostedValues(form.values, wanted.data());
  const RecordField& name = *FindRecordField("name");
  std::string why;
  if (problems.count("name") == 0 && FieldDiffers(name, loaded.data(), wanted.data()) &&
      !base.NameAllowed(index, loaded, wanted, form.allowDuplicateName, kDuplicateHint, why)) {
    problems["name"] = why;
  }
  return problems;
}

// The message of a save refused for its values: each field's problem,
// linked to the field.
std::string RefusedMessage(const FormNotes& notes) {
  std::string message = "<p>Not saved: the record does not take these values.</p><ul>";
  for (const auto& [field, problem] : notes.problems) {
    message += "<li><a" + HtmlAttribute("href", "#field-" + field) + ">" + Html(field) + "</a>: " + Html(problem) +
               "</li>";
  }
  return message + "</ul>";
}

// The fields a conflict is about: those both changed, and the name first
// when the record holds another caller now.
std::vector<std::string> ConflictFields(const WebBase::Saved& saved) {
  std::vector<std::string> fields = saved.fields;
  if (saved.anotherCaller && std::find(fields.begin(), fields.end(), "name") == fields.end()) {
    fields.insert(fields.begin(), "name");
  }
  return fields;
}

// Notes on each field changed elsewhere what it holds now.
void NoteElsewhere(FormNotes& notes, const std::vector<std::string>& fields, const RecordBytes& now) {
  for (const std::string& field : fields) {
    notes.elsewhere[field] = field == "password" ? "another password" : FieldText(*FindRecordField(field), now.data());
  }
}

std::string ConflictMessage(const WebBase::Saved& saved, const std::vector<std::string>& fields) {
  std::string message;
  if (saved.anotherCaller) {
    message = "<p>Not saved: the record holds another caller now (its name was changed since this page "
              "was loaded).</p>";
  } else if (!fields.empty()) {
    message = "<p>Not saved: another program changed " + FieldList(fields) +
              " since this page was loaded, and this form changes " + (fields.size() == 1 ? "it" : "them") +
              " too.</p>";
  } else {
    message = "<p>Not saved: " + Html(saved.why) + ".</p>";
  }
  return message +
         "<p>What you typed is kept below, and each field changed elsewhere says what it holds now. Save again to "
         "store your values over them.</p>";
}

}  // namespace

void WebApp::SendRecordPage(Response& response, int status, const Caller& caller, const RecordView& view) {
  const std::string number = std::to_string(view.index + 1);
  const std::string name = FieldText(*FindRecordField("name"), view.record.data());
  std::string shown;
  JsonRecordWriter(false).Append(shown, view.index + 1, view.record.data());
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  PageFrame frame{"Record " + number + (name.empty() ? "" : ": " + name), "record", caller.csrf,
                  HtmlAttribute("data-record", number) + HtmlAttribute("data-shown", shown) + EventMark()};
  std::string out = PageStart(frame);
  out += "<nav class=\"record-links\" aria-label=\"Records\">";
  if (view.index > 0) {
    out += "<a" + HtmlAttribute("href", "/users/" + std::to_string(view.index)) + " rel=\"prev\">Record " +
           std::to_string(view.index) + "</a>";
  }
  if (view.index + 1 < view.count) {
    out += "<a" + HtmlAttribute("href", "/users/" + std::to_string(view.index + 2)) + " rel=\"next\">Record " +
           std::to_string(view.index + 2) + "</a>";
  }
  out += "<a" + HtmlAttribute("href", "/users/" + number + "/history") + ">History of this record</a>";
  out += "<span class=\"count\">of " + std::to_string(view.count) + " records</span></nav>\n";
  if (!view.message.empty()) out += view.alert ? AlertBox(view.message) : StatusBox(view.message);
  FormView form;
  form.number = view.index + 1;
  form.record = view.record.data();
  form.values = view.values;
  form.notes = view.notes;
  form.csrf = caller.csrf;
  form.loaded = seals_.Seal(view.index, view.loaded.data(), base_.recordSize());
  form.allowDuplicateName = view.allowDuplicateName;
  out += RecordFormHtml(form);
  out += PageEnd();
  SendHtml(response, status, std::move(out));
}

void WebApp::RecordPage(const Request& request, Response& response) {
  const Caller caller = Who(request);
  const std::int32_t index = RecordOfPath(request, response, caller, false);
  if (index < 0) return;
  RecordView view;
  view.index = index;
  std::string why;
  if (!base_.ReadRecord(index, view.record, view.count, why)) {
    return MessagePage(response, 503, caller, "Not read", Html(why), true);
  }
  view.loaded = view.record;
  view.values = ValuesOfRecord(view.record.data());
  const std::string saved = request.get_param_value("saved");
  if (IsEntryId(saved)) view.message = "<p>Saved, as journal entry <code>" + saved + "</code>.</p>";
  SendRecordPage(response, 200, caller, view);
}

void WebApp::RecordPost(const Request& request, Response& response, const Reader& reader) {
  const Caller caller = Who(request);
  Pairs pairs;
  if (!ReadSessionForm(request, reader, response, caller, pairs)) return;
  const std::int32_t index = RecordOfPath(request, response, caller, false);
  if (index < 0) return;
  const PostedForm form = ReadPostedForm(pairs);
  RecordView view;
  view.index = index;
  view.allowDuplicateName = form.allowDuplicateName;
  std::string why;
  if (!base_.ReadRecord(index, view.record, view.count, why)) {
    return MessagePage(response, 503, caller, "Not saved", Html(why), true);
  }
  RecordBytes loaded;
  if (!seals_.Open(form.loaded, index, base_.recordSize(), view.record.data(), loaded)) {
    return MessagePage(response, 400, caller, "Not saved",
                       "The form does not carry this record as this server gave it (it is from before the server "
                       "started again, or from another record); reload the page and make the changes again.",
                       true);
  }
  // What was typed stays in the form, whatever becomes of the save.
  view.values = TypedValues(loaded, form);
  RecordBytes wanted = loaded;
  view.notes.problems = ApplyForm(base_, index, loaded, form, wanted);
  if (!view.notes.problems.empty()) {
    view.loaded = loaded;
    view.alert = true;
    view.message = RefusedMessage(view.notes);
    return SendRecordPage(response, 422, caller, view);
  }
  const WebBase::Saved saved = base_.Save(index, loaded, wanted);
  switch (saved.outcome) {
    case WebBase::Saved::Outcome::written:
      response.status = 303;
      response.set_header("Location", "/users/" + std::to_string(index + 1) + "?saved=" + saved.entry);
      return;
    case WebBase::Saved::Outcome::unchanged:
      view.loaded = loaded;
      view.message = "<p>Nothing to save: the form holds what the record holds.</p>";
      return SendRecordPage(response, 200, caller, view);
    case WebBase::Saved::Outcome::conflict: {
      view.alert = true;
      view.record = saved.now.empty() ? view.record : saved.now;
      view.loaded = view.record;
      const std::vector<std::string> fields = ConflictFields(saved);
      NoteElsewhere(view.notes, fields, view.record);
      view.message = ConflictMessage(saved, fields);
      return SendRecordPage(response, 409, caller, view);
    }
    case WebBase::Saved::Outcome::failed:
      view.alert = true;
      view.loaded = loaded;
      view.message = "<p>Not saved: " + Html(saved.why) + "</p>";
      return SendRecordPage(response, 503, caller, view);
  }
}
