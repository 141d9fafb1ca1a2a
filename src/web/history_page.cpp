// The journal's pages: a record's history, the base's history and one
// batch of it, and the undo of an entry or a batch behind a page that asks
// first.
#include <algorithm>
#include <cstdlib>

#include "commands/undo_text.h"
#include "records/field_codec.h"
#include "web/html.h"
#include "web/page_frame.h"
#include "web/page_parts.h"
#include "web/web_app.h"

namespace {

// The page number a history's address gives (1 without one); 0 for one
// that is no page number.
std::size_t HistoryPageNumber(const httplib::Request& request) {
  if (!request.has_param("page")) return 1;
  const std::string text = request.get_param_value("page");
  // Nine digits at most keep the number below 2^32, so strtoul cannot overflow, and the digit
  // check turns away the signs and leading spaces that strtoul would accept. "007" is page 7,
  // while "0" comes out as 0 and is refused by the callers like any other bad number.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  return static_cast<std::size_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// Gives an empty string when nothing was passed over, so the callers add it without asking.
std::string Problems(const WebBase::History& history) {
  if (history.problems.empty()) return "";
  std::string out = "<ul>";
  for (const std::string& problem : history.problems) out += "<li>" + Html(problem) + "</li>";
  return StatusBox("<p>The journal has lines that were passed over:</p>" + out + "</ul>");
}

}  // namespace

// Both history pages share this table. recordColumn is false where the page is about one record
// already. olderLink is a plain address, turned into an attribute here, and is used only when
// history.more says that entries lie beyond this page.
std::string WebApp::HistoryTable(const WebBase::History& history, bool recordColumn, const std::string& olderLink) const {
  std::string out = "<table class=\"history\"><thead><tr><th scope=\"col\">Time</th>";
  if (recordColumn) out += "<th scope=\"col\">Record</th>";
  out +=
      "<th scope=\"col\">Node</th><th scope=\"col\">Source</th><th scope=\"col\">Outcome</th>"
      "<th scope=\"col\">Changes</th><th scope=\"col\">Entry</th><th scope=\"col\"></th></tr></thead>\n<tbody>\n";
  for (const JournalEntry& entry : history.entries) {
    out += "<tr" + HtmlAttribute("data-entry", entry.id) + "><td>" + TimeHtml(entry.time) + "</td>";
    if (recordColumn) {
      const std::string number = std::to_string(entry.record);
      out += "<td class=\"number\"><a" + HtmlAttribute("href", "/users/" + number) + ">" + number + "</a></td>";
    }
    out += "<td class=\"number\">" + std::to_string(entry.node) + "</td><td>" + Html(entry.source) + "</td><td>" +
           JournalOutcomeWord(entry.outcome) + "</td><td>" + ChangesHtml(entry.changes);
    if (!entry.undoes.empty()) out += "<p class=\"undoes\">undoes entry <code>" + Html(entry.undoes) + "</code></p>";
    out += "</td><td><code>" + Html(entry.id) + "</code>";
    if (!entry.batch.empty()) {
      out += "<br><a class=\"batch\"" + HtmlAttribute("href", "/history?batch=" + UrlPart(entry.batch)) + ">batch " +
             Html(entry.batch) + "</a>";
    }
    out += "</td><td>";
    // The button is a link to the page that asks first, so following it changes nothing. The
    // escaped bytes are an ellipsis in UTF-8; the last escape ends at the "<" because that is no
    // hex digit, whereas a letter from a to f there would be swallowed by it.
    if (Undoable(entry)) {
      out += "<a class=\"button\"" + HtmlAttribute("href", "/undo?entry=" + UrlPart(entry.id)) + ">Undo\xE2\x80\xA6</a>";
    }
    out += "</td></tr>\n";
  }
  out += "</tbody></table>\n";
  if (history.more) out += "<p class=\"older\"><a" + HtmlAttribute("href", olderLink) + " rel=\"next\">Older entries</a></p>\n";
  return out;
}

void WebApp::RecordHistoryPage(const Request& request, Response& response) {
  const Caller caller = Who(request);
  const std::int32_t index = RecordOfPath(request, response, caller, false);
  // A negative index ends the request here, with the response left as RecordOfPath made it.
  // Otherwise the index counts from 0 and the number shown and journalled from 1: index 41 is
  // record 42.
  if (index < 0) return;
  const std::size_t page = HistoryPageNumber(request);
  if (page == 0) return MessagePage(response, 400, caller, "Not shown", "page is a page number, 1 for the first.", true);
  const std::string number = std::to_string(index + 1);
  const WebBase::History history =
      base_.ReadHistory(index + 1, "", (page - 1) * kHistoryRows, kHistoryRows);
  PageFrame frame{"History of record " + number, "history", caller.csrf,
                  HtmlAttribute("data-record", number) + EventMark()};
  std::string out = PageStart(frame);
  out += "<nav class=\"record-links\" aria-label=\"Records\"><a" + HtmlAttribute("href", "/users/" + number) +
         ">Record " + number + "</a></nav>\n";
  // The frame is already begun, so the failure is shown inside a whole page, with status 503
  // instead of 200.
  if (!history.failure.empty()) {
    SendHtml(response, 503, out + AlertBox("<p>" + Html(history.failure) + "</p>") + PageEnd());
    return;
  }
  out += Problems(history);
  if (history.entries.empty()) {
    out += StatusBox(page == 1 ? "<p>No changes recorded for this record</p>" : "<p>No older entries.</p>");
  } else {
    out += HistoryTable(history, false, "/users/" + number + "/history?page=" + std::to_string(page + 1));
  }
  SendHtml(response, 200, out + PageEnd());
}

void WebApp::HistoryPage(const Request& request, Response& response) {
  const Caller caller = Who(request);
  const std::string batch = request.get_param_value("batch");
  // Asks whether the parameter is there, not whether it has a value: "?batch=" is put to the check
  // too, instead of passing for the history of the whole base, which an empty batch means further
  // down.
  if (request.has_param("batch") && !IsEntryId(batch)) {
    return MessagePage(response, 400, caller, "Not shown",
                       "batch '" + Html(batch) + "' is not a batch id (16 hex digits).", true);
  }
  const std::size_t page = HistoryPageNumber(request);
  if (page == 0) return MessagePage(response, 400, caller, "Not shown", "page is a page number, 1 for the first.", true);
  // Records are numbered from 1, so 0 stands for no single record; that is why the table below is
  // given its record column.
  const WebBase::History history = base_.ReadHistory(0, batch, (page - 1) * kHistoryRows, kHistoryRows);
  PageFrame frame{batch.empty() ? std::string("History") : "Batch " + batch, "history", caller.csrf,
                  (batch.empty() ? std::string() : HtmlAttribute("data-batch", batch)) + EventMark()};
  std::string out = PageStart(frame);
  if (!history.failure.empty()) {
    SendHtml(response, 503, out + AlertBox("<p>" + Html(history.failure) + "</p>") + PageEnd());
    return;
  }
  if (!batch.empty()) {
    out += "<p class=\"batch-actions\"><a href=\"/history\">All changes</a> <a class=\"button\"" +
           HtmlAttribute("href", "/undo?batch=" + batch) + ">Undo this batch\xE2\x80\xA6</a></p>\n";
  }
  out += Problems(history);
  if (history.entries.empty()) {
    // Without a journal, page 5 also says that there are no changes, since there is nothing older
    // to speak of. With one, only the first page says so, and a later page has merely run past the
    // end.
    out += StatusBox(!history.journal || page == 1 ? (batch.empty() ? "<p>No changes recorded yet.</p>"
                                                                    : "<p>No entries of this batch.</p>")
                                                   : "<p>No older entries.</p>");
  } else {
    std::string older = "/history?";
    // The link to older entries keeps the batch, or its second page would show the whole base's
    // history.
    if (!batch.empty()) older += "batch=" + batch + "&";
    out += HistoryTable(history, true, older + "page=" + std::to_string(page + 1));
  }
  SendHtml(response, 200, out + PageEnd());
}

// Only asks; the undo itself is made by the POST of this form. The id is checked for its form
// alone and not looked up, so the question also appears for an entry that does not exist, and
// UndoPost then answers that.
void WebApp::UndoPage(const Request& request, Response& response) {
  const Caller caller = Who(request);
  const bool batch = request.has_param("batch");
  const std::string id = request.get_param_value(batch ? "batch" : "entry");
  // An address naming both an entry and a batch is refused, not settled in favour of one. One
  // naming neither leaves id empty.
  if (!IsEntryId(id) || (batch && request.has_param("entry"))) {
    return MessagePage(response, 400, caller, "Nothing to undo",
                       "Give an entry or a batch to undo: an id of 16 hex digits, as the history shows them.", true);
  }
  PageFrame frame{batch ? "Undo batch " + id : "Undo entry " + id, "undo", caller.csrf, ""};
  std::string out = PageStart(frame);
  out += batch ? "<p>Every entry of the batch is undone, newest first, as one new batch; an entry one of whose fields "
                 "has changed since is refused on its own.</p>"
               : "<p>Each field the entry changed is put back as the entry found it, unless one has changed since.</p>";
  // The hidden field is named batch or entry, the names UndoPost reads, and exactly one of them is
  // sent, as it demands.
  out += "<form method=\"post\" action=\"/undo\" class=\"undo\">" + CsrfInput(caller.csrf) + "<input type=\"hidden\"" +
         HtmlAttribute("name", batch ? "batch" : "entry") + HtmlAttribute("value", id) +
         "><p class=\"question\">" + (batch ? "Undo this batch?" : "Undo this change?") +
         "</p><button type=\"submit\" name=\"confirm\" value=\"yes\">Undo</button> <a href=\"/history\">Cancel</a></form>\n";
  SendHtml(response, 200, out + PageEnd());
}

void WebApp::UndoPost(const Request& request, Response& response, const Reader& reader) {
  const Caller caller = Who(request);
  Pairs pairs;
  // False ends the request at once: no undo may run unless the session's form was accepted.
  if (!ReadSessionForm(request, reader, response, caller, pairs)) return;
  const std::string entry = PairValue(pairs, "entry");
  const std::string batch = PairValue(pairs, "batch");
  // The two emptiness tests are equal when both ids are given or both are missing, so past this
  // line exactly one is set, and it has the form of an id.
  if (entry.empty() == batch.empty() || !IsEntryId(entry.empty() ? batch : entry)) {
    return MessagePage(response, 400, caller, "Nothing undone",
                       "Give an entry or a batch to undo: an id of 16 hex digits, as the history shows them.", true);
  }
  std::string failure;
  std::string lines;
  int status = 200;
  bool refused = false;
  std::string title;
  if (!entry.empty()) {
    title = "Undo entry " + entry;
    const UndoOutcome undo = base_.UndoEntry(entry, failure);
    // An undo that failed joins the errors that base_ reports itself and answers 503. One that was
    // refused is an answer about the entry: 409 when the entry is known, 404 when it is not.
    if (failure.empty() && undo.status == UndoOutcome::Status::failed) failure = UndoRefusal(undo);
    if (!failure.empty()) return MessagePage(response, 503, caller, title, "Nothing undone: " + Html(failure), true);
    if (undo.status == UndoOutcome::Status::refused) {
      status = undo.known ? 409 : 404;
      refused = true;
      lines = (undo.record >= 0 ? "record " + std::to_string(undo.record) + ": " : std::string()) + UndoRefusal(undo);
    } else {
      lines = UndoneChanges(undo) + UndoneEntry(entry, undo);
    }
  } else {
    title = "Undo batch " + batch;
    // Each undo is told as its group is done, and only the first 200 kept.
    std::size_t undone = 0;
    std::size_t told = 0;
    // The callback does the counting because the outcome of a batch undone this way keeps none of
    // its undos. told goes on past 200 while lines stops growing: of 250 undos 200 are shown,
    // followed by "(and 50 more)".
    const BatchUndoOutcome undo = base_.UndoBatch(batch, failure, [&](UndoOutcome& one) {
      if (one.status == UndoOutcome::Status::undone) {
        ++undone;
        if (told++ < 200) lines += UndoneChanges(one);
      } else {
        refused = true;
        if (told++ < 200) lines += "record " + std::to_string(one.record) + ": " + UndoRefusal(one) + "\n";
      }
    });
    if (!failure.empty()) return MessagePage(response, 503, caller, title, "Nothing undone: " + Html(failure), true);
    if (!undo.found) {
      return MessagePage(response, 404, caller, title, "no batch " + Html(batch) + " for this user base", true);
    }
    if (told > 200) lines += "(and " + std::to_string(told - 200) + " more)\n";
    lines += UndoneBatch(batch, undo, undone);
    // One refused entry is enough for 409 and the alert box, even where the others were undone;
    // the lines tell which were.
    if (refused) status = 409;
  }
  PageFrame frame{title, "message", caller.csrf, ""};
  std::string out = PageStart(frame);
  // Until here lines is plain text, made partly of values from records, and it is turned into HTML
  // once, as a whole. Markup added to it earlier would be shown as text.
  const std::string said = "<pre class=\"said\">" + HtmlLines(lines) + "</pre>";
  out += refused ? AlertBox(said) : StatusBox(said);
  out += "<p><a href=\"/history\">History</a></p>";
  SendHtml(response, status, out + PageEnd());
}
