// The users page: the list, fifty records a page, sorted, found and
// selected as its address says, so that any of its states can be
// bookmarked.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "records/field_codec.h"
#include "web/html.h"
#include "web/page_frame.h"
#include "web/web_app.h"

namespace {

// What the address says of the list, apart from the page. ReadListAddress fills it, and ListLink
// and QueryForm write it out again, so that links and the form keep the order and both texts. The
// page is left out because a new order or search starts at page 1.
struct ListState {
  ListSort sort = ListSort::number;
  std::string find;
  std::string where;
};

// The address of the list in state at page (page 1, number order and empty
// texts left out).
std::string ListLink(const ListState& state, std::int64_t page, std::optional<ListSort> sort = std::nullopt) {
  // Grows by one part at a time, the first after a question mark and the others after an
  // ampersand: order name, find "ann" and page 3 give /users?sort=name&find=ann&page=3.
  std::string query;
  auto add = [&](const char* name, const std::string& value) {
    query += (query.empty() ? "?" : "&") + std::string(name) + "=" + UrlPart(value);
  };
  const ListSort order = sort.value_or(state.sort);
  if (order != ListSort::number) add("sort", ListSortName(order));
  if (!state.find.empty()) add("find", state.find);
  if (!state.where.empty()) add("where", state.where);
  if (page > 1) add("page", std::to_string(page));
  return "/users" + query;
}

// A positive whole number as the address gives it; false for anything else.
bool PageNumber(const std::string& text, std::int64_t& page) {
  // At most 12 digits fit an int64 with much room, so strtoll cannot overflow. A sign, a blank or
  // an empty text fails here, while "0" and "000" pass and are turned away by the test for at
  // least 1.
  if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  page = std::strtoll(text.c_str(), nullptr, 10);
  return page >= 1;
}

// The form is sent with get, so its fields become the address that ReadListAddress reads back. The
// condition field is shown when the settings hold something to evaluate conditions with.
std::string QueryForm(const ListState& state, bool conditions) {
  std::string out = "<form method=\"get\" action=\"/users\" class=\"query\" role=\"search\">";
  out += "<div class=\"field\"><label for=\"find\">Find</label><input type=\"search\" id=\"find\" name=\"find\"" +
         HtmlAttribute("value", state.find) + " maxlength=\"200\"></div>";
  if (conditions) {
    out += "<div class=\"field\"><label for=\"where\">Condition</label><input type=\"text\" id=\"where\" name=\"where\"" +
           HtmlAttribute("value", state.where) + " placeholder=\"level &gt;= 100 and not deleted\"></div>";
  }
  out += "<div class=\"field\"><label for=\"sort\">Sort by</label><select id=\"sort\" name=\"sort\">";
  for (const ListSort sort : {ListSort::number, ListSort::name, ListSort::alias, ListSort::city, ListSort::level}) {
    out += "<option" + HtmlAttribute("value", ListSortName(sort)) + (sort == state.sort ? " selected" : "") + ">" +
           ListSortName(sort) + "</option>";
  }
  out += "</select></div><button type=\"submit\">Show</button></form>\n";
  return out;
}

std::string PageLinks(const ListState& state, const ListAnswer& answer) {
  if (answer.pages <= 1) return "";
  std::string out = "<nav class=\"pages\" aria-label=\"Pages of the list\">";
  auto link = [&](std::int64_t page, const std::string& text, const char* rel) {
    // The current page is plain text instead of a link, which also covers First on page 1 and Last
    // on the last page.
    if (page == answer.page) {
      out += "<span aria-current=\"page\">" + text + "</span>";
    } else {
      out += "<a" + HtmlAttribute("href", ListLink(state, page)) + (rel[0] ? HtmlAttribute("rel", rel) : "") + ">" +
             text + "</a>";
    }
  };
  link(1, "First", "first");
  if (answer.page > 1) link(answer.page - 1, "Previous", "prev");
  // Up to four pages on either side, cut at the ends: page 10 of 12 lists 6 to 12, page 2 of 12
  // lists 1 to 6.
  const std::int64_t from = std::max<std::int64_t>(1, answer.page - 4);
  const std::int64_t to = std::min(answer.pages, answer.page + 4);
  for (std::int64_t page = from; page <= to; ++page) link(page, std::to_string(page), "");
  if (answer.page < answer.pages) link(answer.page + 1, "Next", "next");
  link(answer.pages, "Last", "last");
  return out + "</nav>\n";
}

// The list's state and the page asked for, as the address gives them;
// problem set (markup) when a part of it is not understood.
void ReadListAddress(const httplib::Request& request, ListState& state, ListRequest& asked, std::string& problem) {
  // An empty sort counts as none given and leaves the default order, whereas a page that is given
  // but empty is a problem. When both are wrong, the message about the page replaces the one about
  // the sort.
  const std::string sort = request.get_param_value("sort");
  if (!sort.empty() && !ListSortFromName(sort, state.sort)) {
    problem = "sort is one of number, name, alias, city or level, not '" + Html(sort) + "'";
  }
  state.find = request.get_param_value("find");
  state.where = request.get_param_value("where");
  if (request.has_param("page") && !PageNumber(request.get_param_value("page"), asked.page)) {
    problem = "page is a page number, 1 for the first, not '" + Html(request.get_param_value("page")) + "'";
  }
  asked.sort = state.sort;
  asked.find = state.find;
  asked.where = state.where;
}

// The line above the table: which records of how many are shown.
std::string ListSummary(const ListAnswer& answer) {
  std::string out = "<p class=\"summary\">";
  // Tells an empty user base from a search that found nothing, and keeps the range below from
  // being worked out for zero records.
  if (answer.matched == 0) {
    out += answer.count == 0 ? "The user base holds no records." : "No record matches.";
  } else {
    // At fifty rows a page, page 3 starts at record 101; if it holds 20 rows, the line says 101 to
    // 120. These are places in the sorted and filtered list, not record numbers.
    const std::int64_t first = (answer.page - 1) * ListIndex::kRowsPerPage + 1;
    out += "Records " + std::to_string(first) + "\xE2\x80\x93" +
           std::to_string(first + static_cast<std::int64_t>(answer.indexes.size()) - 1) + " of " +
           std::to_string(answer.matched);
    if (answer.matched != answer.count) out += " matching (of " + std::to_string(answer.count) + ")";
    out += ", page " + std::to_string(answer.page) + " of " + std::to_string(answer.pages);
  }
  return out + "</p>\n";
}

// The table's head: each sortable column a link to the list in its order.
std::string ListHead(const ListState& state) {
  std::string out = "<table class=\"users\"><thead><tr>";
  for (const ListSort column : {ListSort::number, ListSort::name, ListSort::alias, ListSort::city, ListSort::level}) {
    const bool current = column == state.sort;
    std::string title = ListSortName(column);
    // Capitalizes by ASCII arithmetic, 'n' (110) to 'N' (78), so each sort name must begin with a
    // lower-case ASCII letter.
    title[0] = static_cast<char>(title[0] - 32);
    out += std::string("<th scope=\"col\"") + (current ? " aria-sort=\"ascending\"" : "") + "><a" +
           HtmlAttribute("href", ListLink(state, 1, column)) + ">" + title + "</a></th>";
  }
  return out + "<th scope=\"col\">Deleted</th></tr></thead>\n";
}

// The table's rows, one a record; a record that could not be read says so.
std::string ListRows(const ListAnswer& answer, const std::vector<RecordBytes>& records, const std::vector<bool>& good) {
  std::string out = "<tbody>\n";
  // The results are dereferenced unchecked, so these five names must stay in the field table;
  // renaming one there means renaming it here.
  const RecordField& name = *FindRecordField("name");
  const RecordField& alias = *FindRecordField("alias");
  const RecordField& city = *FindRecordField("city");
  const RecordField& level = *FindRecordField("level");
  const RecordField& setup = *FindRecordField("setupFlags");
  // indexes, records and good go by position: entry i of each belongs to the same row.
  for (std::size_t i = 0; i < answer.indexes.size(); ++i) {
    // Indexes count from 0 and record numbers from 1, so index 41 is shown and linked as 42.
    const std::string number = std::to_string(answer.indexes[i] + 1);
    out += "<tr" + HtmlAttribute("data-record", number) + "><td class=\"number\"><a" +
           HtmlAttribute("href", "/users/" + number) + ">" + number + "</a></td>";
    if (!good[i]) {
      out += "<td colspan=\"5\" class=\"problem\">cannot be read now</td></tr>\n";
      continue;
    }
    const std::uint8_t* record = records[i].data();
    out += "<td>" + Html(FieldText(name, record)) + "</td><td>" + Html(FieldText(alias, record)) + "</td><td>" +
           Html(FieldText(city, record)) + "</td><td class=\"number\">" + FieldText(level, record) + "</td><td>" +
           ((record[setup.offset] & 1U) != 0 ? "yes" : "") + "</td></tr>\n";
  }
  return out + "</tbody></table>\n";
}

}  // namespace

void WebApp::UsersPage(const Request& request, Response& response) {
  const Caller caller = Who(request);
  ListState state;
  ListRequest asked;
  std::string problem;
  ReadListAddress(request, state, asked, problem);
  // The event mark is taken before the list is read, so a change that comes in between has a later
  // number and still reaches a stream started from this mark.
  PageFrame frame{"Users", "users", caller.csrf, EventMark()};
  std::string out = PageStart(frame) + QueryForm(state, static_cast<bool>(settings_.conditions));
  // problem is markup already, its foreign parts escaped by ReadListAddress, so it goes in as it
  // is; why is plain text and goes through Html. The form comes first in either case, still filled
  // in, so that the user can correct it.
  if (!problem.empty()) {
    SendHtml(response, 400, out + AlertBox("<p>" + problem + "</p>") + PageEnd());
    return;
  }
  ListAnswer answer;
  std::string why;
  bool refused = false;
  if (!list_.Page(asked, answer, why, refused)) {
    // refused picks the status: 400 puts the fault in the request, 503 in the server's present
    // state.
    SendHtml(response, refused ? 400 : 503, out + AlertBox("<p>" + Html(why) + "</p>") + PageEnd());
    return;
  }
  std::vector<RecordBytes> records;
  std::vector<bool> good;
  std::int32_t count = 0;
  // False fails the whole page; a single record that could not be read is marked in good instead,
  // and ListRows gives it a row that says so.
  if (!base_.ReadRecords(answer.indexes, records, good, count, why)) {
    SendHtml(response, 503, out + AlertBox("<p>" + Html(why) + "</p>") + PageEnd());
    return;
  }
  out += ListSummary(answer) + ListHead(state) + ListRows(answer, records, good) + PageLinks(state, answer) + PageEnd();
  SendHtml(response, 200, std::move(out));
}
