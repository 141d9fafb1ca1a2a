// The pages and the API of `tarvik serve`: the list, the record form and
// its save, the history and undo, what the API answers against what the
// commands write, and that every record text is shown as text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/binary_run.h"
#include "store/user_base_file.h"
#include "web/html.h"
#include "web_support.h"

namespace {

// Returns the first capture group of each match, in the order of the text, so a pattern given here
// needs one group around what is wanted. The expression is a named local because the iterator
// keeps a pointer to it for as long as the loop runs.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex expression(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// Record numbers stay as text, in page order. A page without such rows, as an error page is, gives
// an empty list, which the refused cases below compare with {}.
std::vector<std::string> RowsOf(const std::string& page) { return Matches(page, "<tr data-record=\"(\\d+)\">"); }

// Both ends are included: Numbers(101, 120) gives twenty strings, "101" to "120". A first above
// last gives none.
std::vector<std::string> Numbers(int first, int last) {
  std::vector<std::string> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(std::to_string(n));
  return numbers;
}

// Gives the markup inside the page's first alert, or "" where there is none, so it can also be
// streamed after a failed check. [^] matches line breaks too, which a dot would not, and the lazy
// *? stops at the first closing div.
std::string Alert(const std::string& page) {
  std::smatch match;
  return std::regex_search(page, match, std::regex("role=\"alert\">([^]*?)</div>")) ? match[1].str() : "";
}

TEST(WebText, RecordAndRequestTextsAreEscapedAndControlBytesShownAsTheCommandsShowThem) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // Text that already looks escaped is escaped again, so "&amp;" is seen on the page as it was
  // typed. U+0085 is valid UTF-8 but a control character, so both its bytes are written out, as is
  // a byte that is no UTF-8 at all. Printable letters beyond ASCII pass unchanged.
  const Case cases[] = {
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
      {"&amp;", "&amp;amp;"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"tab\there\nline", "tab\\x09here\\x0aline"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xC2\x85", "c1 \\xc2\\x85"},
      {"bad \xFF utf-8", "bad \\xff utf-8"},
      {"Ärjä ↑ ok", "Ärjä ↑ ok"},
      {"", ""},
  };
  for (const Case& one : cases) EXPECT_EQ(Html(one.text), one.shown) << one.text;
  // A space becomes %20 rather than a plus, the slash is encoded too, and é gives one escape for
  // each of its two UTF-8 bytes.
  EXPECT_EQ(UrlPart("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
}

TEST(WebPages, TheListIsFiftyAPageNumberedFromOneAndItsLastPageIsShownForOnePast) {
  // At fifty a page, 120 records make two full pages and a last one of twenty.
  WebRun web(WebRecords(120));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  struct Case {
    const char* address;
    int status;
    std::vector<std::string> rows;
  };
  // Page 4 is one past the end and answers 200 with the rows of page 3. Zero, a negative number, a
  // word and an unknown sort are refused with 400 and show no rows.
  const Case cases[] = {
      {"/users", 200, Numbers(1, 50)},
      {"/users?page=1", 200, Numbers(1, 50)},
      {"/users?page=2", 200, Numbers(51, 100)},
      {"/users?page=3", 200, Numbers(101, 120)},
      {"/users?page=4", 200, Numbers(101, 120)},
      {"/users?page=0", 400, {}},
      {"/users?page=-1", 400, {}},
      {"/users?page=x", 400, {}},
      {"/users?sort=shoe", 400, {}},
  };
  for (const Case& one : cases) {
    const httplib::Result page = client.Get(one.address, {{"Cookie", cookie}});
    // A result is false when no answer came at all. The assertion ends the test there, before the
    // lines below dereference it.
    ASSERT_TRUE(page) << one.address;
    EXPECT_EQ(page->status, one.status) << one.address;
    EXPECT_EQ(RowsOf(page->body), one.rows) << one.address;
  }
  const httplib::Result last = client.Get("/users?page=3", {{"Cookie", cookie}});
  // The literal is split after \x93 because a hex escape takes in all the hex digits that follow,
  // and "120" would become part of it.
  EXPECT_NE(last->body.find("Records 101\xE2\x80\x93" "120 of 120, page 3 of 3"), std::string::npos);
  // The link to the first page carries no page number, since /users alone is page 1. On the last
  // page the "Last" item is a span marked as current instead of a link.
  EXPECT_NE(last->body.find("<a href=\"/users\" rel=\"first\">First</a>"), std::string::npos);
  EXPECT_NE(last->body.find("<a href=\"/users?page=2\" rel=\"prev\">Previous</a>"), std::string::npos);
  EXPECT_NE(last->body.find("<span aria-current=\"page\">Last</span>"), std::string::npos);
  EXPECT_EQ(Alert(client.Get("/users?sort=shoe", {{"Cookie", cookie}})->body),
            "<p>sort is one of number, name, alias, city or level, not 'shoe'</p>");
}

// The record numbers as the commands give them: `tarvik list` in JSON.
std::vector<std::string> ListedNumbers(const WebRun& web, const std::vector<std::string>& more) {
  // The expected order comes from a run of the command on the same base, not from a list written
  // here. The pattern counts on "record" being the first key of each JSON object.
  std::vector<std::string> args = {"list", "--users", web.users, "--format", "json"};
  args.insert(args.end(), more.begin(), more.end());
  const BinaryResult listed = RunBinary(args);
  return Matches(listed.out, "\\{\"record\":(\\d+),");
}

TEST(WebPages, SortingAndFindingKeepTheRecordsAndTheOrderTheCommandsAndTheFindGive) {
  // The vector counts from zero and records from one, so records[4] is record 5, and 7 and 8 are
  // records 8 and 9.
  std::vector<UserRecord> records = WebRecords(130);
  SetText(records[4], "name", "\x8e" "rj\x84");  // Ärjä: sorts as ärjä, after every ASCII letter
  SetText(records[7], "name", "aaron");
  SetText(records[8], "name", "AARON");
  WebRun web(records);
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  // Every record, in name order, across the pages.
  std::vector<std::string> byName;
  // 130 records fill three pages, 50, 50 and 30, and the rows are joined in page order so that the
  // order is checked across page breaks as well.
  for (int page = 1; page <= 3; ++page) {
    const httplib::Result result = client.Get(("/users?sort=name&page=" + std::to_string(page)).c_str(), {{"Cookie", cookie}});
    ASSERT_TRUE(result);
    const std::vector<std::string> rows = RowsOf(result->body);
    byName.insert(byName.end(), rows.begin(), rows.end());
  }
  ASSERT_EQ(byName.size(), 130U);
  EXPECT_EQ(byName[0], "8");  // aaron and AARON fold alike: by number
  EXPECT_EQ(byName[1], "9");
  EXPECT_EQ(byName.back(), "5");
  // Both lists are sorted as text, where "10" comes before "2". That order does not matter as long
  // as it is the same for both: equality then shows that no record is lost or repeated between
  // pages.
  std::vector<std::string> sorted = byName;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> all = Numbers(1, 130);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(sorted, all);
  // Levels ascending, ties by number.
  const std::string levels = client.Get("/users?sort=level", {{"Cookie", cookie}})->body;
  // A row may hold other numeric cells, so the pattern ties the captured one to the end of the
  // row: the level is followed by one last cell, which is empty or says yes, and the closing tag.
  const std::vector<std::string> shown = Matches(levels, "<td class=\"number\">(\\d+)</td><td>(?:yes)?</td></tr>");
  ASSERT_EQ(shown.size(), 50U);
  // Levels are compared as numbers, because as text "100" would sort before "20".
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](const std::string& a, const std::string& b) {
    return std::stol(a) < std::stol(b);
  }));
  // The find keeps what `list --find` keeps, in any case and with accents.
  for (const std::string& text : {std::string("tampere"), std::string("ÄRJ"), std::string("555"), std::string("zzzz")}) {
    const httplib::Result found = client.Get(("/users?find=" + UrlPart(text)).c_str(), {{"Cookie", cookie}});
    ASSERT_TRUE(found);
    std::vector<std::string> listed = ListedNumbers(web, {"--find", text});
    // The command lists every match while the page shows the first fifty. The size test matters,
    // since resize on a shorter list would fill it up with empty strings.
    if (listed.size() > 50) listed.resize(50);
    EXPECT_EQ(RowsOf(found->body), listed) << text;
    // The command's own answer decides whether the empty message is expected, so the loop needs no
    // list of which texts match nothing.
    if (listed.empty()) {
      EXPECT_NE(found->body.find("No record matches."), std::string::npos);
    }
  }
  // A find text code page 437 has no character for is refused.
  const httplib::Result refused = client.Get(("/users?find=" + UrlPart("€")).c_str(), {{"Cookie", cookie}});
  EXPECT_EQ(refused->status, 400);
}

TEST(WebPages, AChangeOfTheBaseIsSeenByTheNextPageOfASortedList) {
  WebRun web(WebRecords(60));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  // This first request makes the server read and sort the base before the change, so the later
  // page can pass only if the server notices that the file is different. It also shows that record
  // 60 is not first already.
  ASSERT_NE(RowsOf(client.Get("/users?sort=name", {{"Cookie", cookie}})->body).front(), "60");
  // The change is made by another process writing the file, so the server is not told of it
  // through any call of its own.
  const BinaryResult set = RunBinary({"set", "60", "name=Aaaaa First", "--users", web.users});
  ASSERT_EQ(set.status, 0) << set.err;
  const std::string page = client.Get("/users?sort=name", {{"Cookie", cookie}})->body;
  // "Aaaaa First" sorts ahead of the other names, so record 60 moves to the top of the list.
  EXPECT_EQ(RowsOf(page).front(), "60");
  EXPECT_NE(page.find("<td>Aaaaa First</td>"), std::string::npos);
}

TEST(WebPages, TheApiAnswersAsExportAndShowWriteAndNoAnswerHoldsAPassword) {
  std::vector<UserRecord> records = WebRecords(70);
  // Record 3 has a password that appears nowhere else and can be searched for in the answers.
  // Record 1 has an empty one, for the page that says none is set.
  SetText(records[2], "password", "Sesame-Secret-77");
  SetText(records[0], "password", "");
  WebRun web(records);
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  const httplib::Result all = client.Get("/api/users", {{"Cookie", cookie}});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->status, 200);
  EXPECT_EQ(all->get_header_value("Content-Type"), "application/x-ndjson; charset=utf-8");
  // The whole body is compared with what export prints, so the order of the records, the order of
  // the keys and the final newline all count.
  EXPECT_EQ(all->body, RunBinary({"export", "--users", web.users}).out);
  const httplib::Result found = client.Get("/api/users?find=tampere", {{"Cookie", cookie}});
  // The expected body is the JSON of show for each listed record, one after another. It is not cut
  // to fifty, as the API does not divide its answer into pages.
  std::string expected;
  for (const std::string& number : ListedNumbers(web, {"--find", "tampere"})) {
    expected += RunBinary({"show", number, "--users", web.users, "--format", "json"}).out;
  }
  // Without this, two empty texts would compare equal and the next check would prove nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(found->body, expected);
  // The first record, the one with a password and the last one. Show is run without
  // --with-passwords, so equality also means that the API leaves the password out.
  for (const char* number : {"1", "3", "70"}) {
    const httplib::Result one = client.Get((std::string("/api/users/") + number).c_str(), {{"Cookie", cookie}});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->body, RunBinary({"show", number, "--users", web.users, "--format", "json"}).out) << number;
  }
  const httplib::Result past = client.Get("/api/users/71", {{"Cookie", cookie}});
  EXPECT_EQ(past->status, 404);
  // An error of the API is a JSON object with a newline after it, and names the valid range 1..70.
  EXPECT_EQ(past->body, "{\"error\":\"71 is out of range 1..70\"}\n");
  // Lists, single records and histories are all asked for, both as pages and through the API.
  for (const char* address : {"/users", "/users/3", "/users/3/history", "/api/users", "/api/users/3", "/history"}) {
    const httplib::Result answer = client.Get(address, {{"Cookie", cookie}});
    ASSERT_TRUE(answer) << address;
    EXPECT_EQ(answer->body.find("Sesame-Secret-77"), std::string::npos) << address;
  }
  // The page tells whether a password is set without giving it.
  EXPECT_NE(client.Get("/users/3", {{"Cookie", cookie}})->body.find("A password is set"), std::string::npos);
  EXPECT_NE(client.Get("/users/1", {{"Cookie", cookie}})->body.find("No password is set"), std::string::npos);
}

TEST(WebPages, HostileRecordTextsAreShownAsTextOnEveryPage) {
  std::vector<UserRecord> records = WebRecords(10);
  SetText(records[0], "name", "<img src=x onerror=alert(1)>");
  // The alias holds terminal sequences, one to clear the screen and one to set the window title,
  // ended by BEL.
  SetText(records[0], "alias", "\x1b[2J\x1b]0;owned\x07");
  SetText(records[0], "city", "<script>alert(2)</script>");
  WebRun web(records);
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  // A journal entry holding them too.
  ASSERT_EQ(RunBinary({"set", "1", "comment=</td><b>x</b>", "--users", web.users}).status, 0);
  // The find for "img" matches the name of record 1, so a filtered list is checked with the same
  // text in it.
  for (const char* address : {"/users", "/users/1", "/users/1/history", "/history", "/users?find=img"}) {
    const std::string page = client.Get(address, {{"Cookie", cookie}})->body;
    // These checks look for raw tags and control bytes. They would also pass on a page that
    // dropped the texts, so the ones after the loop require the escaped texts to be there.
    EXPECT_EQ(page.find("<img"), std::string::npos) << address;
    EXPECT_EQ(page.find("<script>alert"), std::string::npos) << address;
    EXPECT_EQ(page.find("<b>x"), std::string::npos) << address;
    EXPECT_EQ(page.find('\x1b'), std::string::npos) << address;
    EXPECT_EQ(page.find('\x07'), std::string::npos) << address;
  }
  const std::string list = client.Get("/users", {{"Cookie", cookie}})->body;
  EXPECT_NE(list.find("<td>&lt;img src=x onerror=alert(1)&gt;</td>"), std::string::npos);
  // ESC and BEL are code page 437 glyphs, as the commands decode them.
  EXPECT_NE(list.find("<td>\xE2\x86\x90[2J\xE2\x86\x90]0;owned\xE2\x80\xA2</td>"), std::string::npos);
  EXPECT_NE(list.find("<td>&lt;script&gt;alert(2)&lt;/script&gt;</td>"), std::string::npos);
  const std::string history = client.Get("/users/1/history", {{"Cookie", cookie}})->body;
  EXPECT_NE(history.find("<span class=\"after\">&lt;/td&gt;&lt;b&gt;x&lt;/b&gt;</span>"), std::string::npos);
}

// The record page's form as the browser would send it unchanged, with
// these values put in (a field named twice keeps only the new values).
std::vector<std::pair<std::string, std::string>> EditedForm(const std::string& page,
                                                            const std::vector<std::pair<std::string, std::string>>& edits) {
  // The pairs come from the page itself, so hidden fields such as "loaded" go back with the values
  // the server put there.
  std::vector<std::pair<std::string, std::string>> pairs = FormPairs(page);
  // All edited fields are removed before any edit is added. Adding each edit within this loop
  // would let the second of two edits to one field remove the first: accessFlags given as A and 6
  // would send only 6.
  for (const auto& [field, value] : edits) {
    // A flag field keeps its empty value, which says the field is in the form.
    const bool flags = field == "accessFlags" || field == "exFlagsOn" || field == "exFlagsOff" || field == "setupFlags";
    // An ordinary field loses all its pairs. A flag field loses those with a value, which are the
    // flags now set, and keeps the empty one, so the flags in the edits replace the old set rather
    // than add to it.
    std::erase_if(pairs, [&](const auto& pair) { return pair.first == field && (!flags || !pair.second.empty()); });
  }
  pairs.insert(pairs.end(), edits.begin(), edits.end());
  // A browser sends a button's name only when that button is pressed, so the pair is added here by
  // hand.
  pairs.emplace_back("save", "save");
  return pairs;
}

TEST(WebRecord, TheFormSentBackUnchangedChangesNothingSoEveryFieldRoundTrips) {
  std::vector<UserRecord> records = WebRecords(40);
  WebRun web(records);
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  // Taken before the first save and compared after the last, so a byte changed by any of the forty
  // saves would show.
  const std::vector<std::uint8_t> before = ReadFileBytes(web.users);
  for (int number = 1; number <= 40; ++number) {
    const std::string address = "/users/" + std::to_string(number);
    const std::string page = client.Get(address.c_str(), {{"Cookie", cookie}})->body;
    const httplib::Result saved = client.Post(address.c_str(), web.FormHeaders(cookie), FormBody(EditedForm(page, {})),
                                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(saved);
    // A form that changes nothing is answered 200 with a page, whereas a save that stores
    // something is answered 303 with a redirect.
    EXPECT_EQ(saved->status, 200) << number << Alert(saved->body);
    // One field that did not survive its way to the form and back would count as a change, and
    // this message would be missing for that record.
    EXPECT_NE(saved->body.find("Nothing to save: the form holds what the record holds."), std::string::npos) << number;
  }
  EXPECT_EQ(ReadFileBytes(web.users), before);
}

TEST(WebRecord, ASaveIsOneWebEntryOfTheJournalAndThePageThenShowsTheRecordAsStored) {
  WebRun web(WebRecords(10));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  const std::string page = client.Get("/users/4", {{"Cookie", cookie}})->body;
  // The two flag fields are each given twice, once for each flag wanted. The flags the record had
  // are dropped by EditedForm, so the stored sets hold exactly these.
  const httplib::Result saved = client.Post(
      "/users/4", web.FormHeaders(cookie),
      FormBody(EditedForm(page, {{"city", "Gnesta"}, {"level", "77"}, {"sex", "FEMALE"}, {"accessFlags", "A"},
                                 {"accessFlags", "6"}, {"setupFlags", "ansi"}, {"setupFlags", "hotKeys"},
                                 {"password", "Gr33n-Door"}})),
      "application/x-www-form-urlencoded");
  ASSERT_TRUE(saved);
  // 303 makes the browser fetch the next page with a GET, so reloading that page does not send the
  // form again.
  ASSERT_EQ(saved->status, 303) << Alert(saved->body);
  const std::string location = saved->get_header_value("Location");
  // The redirect ends in the sixteen hex digits of the journal entry. The lines below cut them off
  // again with size() - 16.
  ASSERT_TRUE(std::regex_match(location, std::regex("/users/4\\?saved=[0-9a-f]{16}"))) << location;
  const BinaryResult shown = RunBinary({"show", "4", "--users", web.users, "--with-passwords"});
  EXPECT_NE(shown.out.find("city            Gnesta\n"), std::string::npos);
  EXPECT_NE(shown.out.find("level           77\n"), std::string::npos);
  EXPECT_NE(shown.out.find("sex             FEMALE\n"), std::string::npos);
  // The flags are shown as a row with one place for each: A holds the first, 6 the last, and a
  // dash stands for each one not set.
  EXPECT_NE(shown.out.find("accessFlags     A------------------------------6\n"), std::string::npos);
  EXPECT_NE(shown.out.find("setupFlags      ansi,hotKeys\n"), std::string::npos);
  EXPECT_NE(shown.out.find("password        Gr33n-Door\n"), std::string::npos);
  const BinaryResult history = RunBinary({"history", "4", "--users", web.users, "--format", "json"});
  // Comparing with a list of one element checks two things at once: six changed fields made a
  // single entry, and its source is "web".
  EXPECT_EQ(Matches(history.out, "\"source\":\"(\\w+)\""), std::vector<std::string>{"web"});
  // The journal output says that the password changed but holds neither its old nor its new value.
  EXPECT_NE(history.out.find("{\"field\":\"password\",\"changed\":true}"), std::string::npos);
  EXPECT_NE(history.out.find("\"entry\":\"" + location.substr(location.size() - 16) + "\""), std::string::npos);
  const std::string after = client.Get(location.c_str(), {{"Cookie", cookie}})->body;
  EXPECT_NE(after.find("<div class=\"note\" role=\"status\"><p>Saved, as journal entry <code>" +
                       location.substr(location.size() - 16) + "</code>.</p></div>"),
            std::string::npos);
  EXPECT_NE(after.find("name=\"city\" id=\"field-city\" value=\"Gnesta\""), std::string::npos);
  // The password just typed is not put back into the form, unlike the city above.
  EXPECT_EQ(after.find("Gr33n-Door"), std::string::npos);
}

TEST(WebRecord, RefusedValuesAreSaidFieldByFieldWithImportsWordsAnd422) {
  WebRun web(WebRecords(10));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  const std::vector<std::uint8_t> before = ReadFileBytes(web.users);
  struct Case {
    std::vector<std::pair<std::string, std::string>> edits;
    // This holds the field's name. It serves as the CSV column, as the label that import's message
    // is searched for, and as the anchor of the link on the page.
    std::string said;  // as import says it, after "field F: "
  };
  // 65536 is one more than sixteen bits can hold, February has no 31st, and the euro sign is not
  // in code page 437. "AB" is sent as the value of a single flag, and no flag has that name.
  std::vector<Case> cases = {
      {{{"level", "65536"}}, "level", },
      {{{"level", "-1"}}, "level"},
      {{{"birthDate", "31/02/99"}}, "birthDate"},
      {{{"city", std::string(26, 'x')}}, "city"},
      {{{"city", "€uro"}}, "city"},
      {{{"name", "  "}}, "name"},
      {{{"sex", "OTHER"}}, "sex"},
      {{{"setupFlags", "flying"}}, "setupFlags"},
      {{{"accessFlags", "AB"}}, "accessFlags"},
  };
  for (const Case& one : cases) {
    const std::string page = client.Get("/users/2", {{"Cookie", cookie}})->body;
    const httplib::Result refused = client.Post("/users/2", web.FormHeaders(cookie), FormBody(EditedForm(page, one.edits)),
                                                "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422) << one.said;
    // The same value through import is refused with the same words.
    std::string value = one.edits[0].second;
    // The dry run writes nothing, so import can be asked for its words without changing record 2.
    // The value is quoted to keep it a single CSV field, blanks included.
    const BinaryResult import = RunBinary(
        {"import", "--users", web.users, "--format", "csv", "--dry-run", "--rename"},
        "record," + one.said + "\n2,\"" + value + "\"\n");
    std::smatch said;
    // What follows the field's label, up to the end of the line, is the text the page has to
    // repeat.
    ASSERT_TRUE(std::regex_search(import.err, said, std::regex("field " + one.said + ": ([^\\n]*)"))) << import.err;
    const std::string field = one.said;
    // For accessFlags the page's words are not compared with import's. Its case still requires the
    // status and the mark on the field.
    if (field != "accessFlags") {
      // The message links to the input it is about, and import's words are escaped first because
      // they can hold quotes.
      EXPECT_NE(refused->body.find("<li><a href=\"#field-" + field + "\">" + field + "</a>: " + Html(said[1].str()) +
                                   "</li>"),
                std::string::npos)
          << field << ": " << Alert(refused->body);
    }
    EXPECT_NE(refused->body.find("aria-invalid=\"true\""), std::string::npos);
    // What was typed stays in the form.
    if (field == "city" || field == "level") {
      EXPECT_NE(refused->body.find("name=\"" + field + "\" id=\"field-" + field + "\" value=\"" + Html(value) + "\""),
                std::string::npos);
    }
  }
  // Neither the refused saves nor the dry runs may have written to the base.
  EXPECT_EQ(ReadFileBytes(web.users), before);
}

TEST(WebRecord, ANameAnotherCallerHoldsIsRefusedUnlessAllowed) {
  std::vector<UserRecord> records = WebRecords(10);
  SetText(records[0], "name", "Taken Name");
  WebRun web(records);
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  std::string page = client.Get("/users/5", {{"Cookie", cookie}})->body;
  // "taken name " differs from "Taken Name" in case and by a space at the end, and still counts as
  // the same name.
  const httplib::Result refused = client.Post("/users/5", web.FormHeaders(cookie),
                                              FormBody(EditedForm(page, {{"name", "taken name "}})),
                                              "application/x-www-form-urlencoded");
  EXPECT_EQ(refused->status, 422);
  EXPECT_NE(refused->body.find("&#39;taken name &#39; is the name of record 1 already; tick \xE2\x80\x9CLet this caller "
                               "have a name another caller has\xE2\x80\x9D to let a second caller have it"),
            std::string::npos)
      << Alert(refused->body);
  page = client.Get("/users/5", {{"Cookie", cookie}})->body;
  // The same name is sent again with the permission added. The box is no field of the record, so
  // EditedForm finds nothing to remove and just adds the pair.
  const httplib::Result allowed = client.Post(
      "/users/5", web.FormHeaders(cookie),
      FormBody(EditedForm(page, {{"name", "taken name "}, {"allowDuplicateName", "yes"}})),
      "application/x-www-form-urlencoded");
  EXPECT_EQ(allowed->status, 303) << Alert(allowed->body);
}

TEST(WebRecord, AnotherProgramsChangeToOtherFieldsIsMergedAndOneToTheSameFieldRefusesTheSaveNamingIt) {
  WebRun web(WebRecords(10));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  // Merged: the page changes the city, `tarvik set` the level meanwhile.
  std::string page = client.Get("/users/6", {{"Cookie", cookie}})->body;
  // The page has been loaded by now, so its form still carries the old level.
  ASSERT_EQ(RunBinary({"set", "6", "level=333", "--users", web.users}).status, 0);
  // The old level in the form equals the one the page was loaded with, so it is no change of this
  // form and 333 stays. Only the city, which differs from the loaded value, is stored.
  const httplib::Result merged = client.Post("/users/6", web.FormHeaders(cookie),
                                             FormBody(EditedForm(page, {{"city", "Merged"}})),
                                             "application/x-www-form-urlencoded");
  ASSERT_EQ(merged->status, 303) << Alert(merged->body);
  const BinaryResult both = RunBinary({"show", "6", "--users", web.users});
  EXPECT_NE(both.out.find("level           333\n"), std::string::npos);
  EXPECT_NE(both.out.find("city            Merged\n"), std::string::npos);
  // Refused: both change the city and the level.
  page = client.Get("/users/6", {{"Cookie", cookie}})->body;
  // The page was loaded before this change, and its form will change both of these fields too, to
  // other values.
  ASSERT_EQ(RunBinary({"set", "6", "city=Elsewhere", "level=444", "--users", web.users}).status, 0);
  const std::vector<std::uint8_t> before = ReadFileBytes(web.users);
  const httplib::Result conflict = client.Post(
      "/users/6", web.FormHeaders(cookie),
      FormBody(EditedForm(page, {{"city", "Mine"}, {"level", "555"}, {"comment", "also mine"}})),
      "application/x-www-form-urlencoded");
  ASSERT_EQ(conflict->status, 409);
  // Nothing of a refused form is stored, not even the comment, which nobody else had changed.
  EXPECT_EQ(ReadFileBytes(web.users), before);
  // The message names the fields both sides changed and leaves out the comment. Level comes before
  // city, although the command and the form both give the city first.
  EXPECT_EQ(Alert(conflict->body),
            "<p>Not saved: another program changed <a href=\"#field-level\">level</a> and <a href=\"#field-city\">city"
            "</a> since this page was loaded, and this form changes them too.</p><p>What you typed is kept below, and "
            "each field changed elsewhere says what it holds now. Save again to store your values over them.</p>");
  EXPECT_NE(conflict->body.find("value=\"Mine\""), std::string::npos);
  EXPECT_NE(conflict->body.find("value=\"also mine\""), std::string::npos);
  // The literal is split after \x9C because the E of "Elsewhere" is a hex digit and would be read
  // as part of the escape.
  EXPECT_NE(conflict->body.find("changed elsewhere to \xE2\x80\x9C" "Elsewhere\xE2\x80\x9D"), std::string::npos);
  // Saved again, the form carries the record as it is now: the save goes through.
  const httplib::Result again = client.Post("/users/6", web.FormHeaders(cookie), FormBody(EditedForm(conflict->body, {})),
                                            "application/x-www-form-urlencoded");
  EXPECT_EQ(again->status, 303) << Alert(again->body);
  EXPECT_NE(RunBinary({"show", "6", "--users", web.users}).out.find("city            Mine\n"), std::string::npos);
}

TEST(WebRecord, APasswordChangedElsewhereIsMergedOrRefusedLikeAnyField) {
  WebRun web(WebRecords(10));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  std::string page = client.Get("/users/3", {{"Cookie", cookie}})->body;
  // The change is made after the page was loaded, so the form knows nothing of it.
  ASSERT_EQ(RunBinary({"set", "3", "password=theirs", "--users", web.users}).status, 0);
  // The page leaves the password: theirs stays.
  ASSERT_EQ(client.Post("/users/3", web.FormHeaders(cookie), FormBody(EditedForm(page, {{"city", "X"}})),
                        "application/x-www-form-urlencoded")
                ->status,
            303);
  EXPECT_NE(RunBinary({"show", "3", "--users", web.users, "--with-passwords"}).out.find("password        theirs\n"),
            std::string::npos);
  // The page gives one too: refused, naming it.
  page = client.Get("/users/3", {{"Cookie", cookie}})->body;
  ASSERT_EQ(RunBinary({"set", "3", "password=theirs2", "--users", web.users}).status, 0);
  const httplib::Result conflict = client.Post("/users/3", web.FormHeaders(cookie),
                                               FormBody(EditedForm(page, {{"password", "mine"}})),
                                               "application/x-www-form-urlencoded");
  EXPECT_EQ(conflict->status, 409);
  // The field is named in the conflict like any other, but the check after this one requires that
  // the other program's password does not appear, whereas other fields do show what they hold now.
  EXPECT_NE(Alert(conflict->body).find("another program changed <a href=\"#field-password\">password</a>"),
            std::string::npos);
  EXPECT_EQ(conflict->body.find("theirs2"), std::string::npos);
}

TEST(WebRecord, ALoadedRecordNotSealedByThisServerForThisRecordIsRefused) {
  WebRun web(WebRecords(10));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  const std::string page = client.Get("/users/2", {{"Cookie", cookie}})->body;
  std::vector<std::pair<std::string, std::string>> pairs = EditedForm(page, {{"city", "X"}});
  // The iterator stays valid through the loop because pairs only has values replaced from here on
  // and neither grows nor shrinks.
  auto loaded = std::find_if(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.first == "loaded"; });
  ASSERT_NE(loaded, pairs.end());
  const std::string sealed = loaded->second;
  // One digit of the record's bytes changed; the seal of another record.
  std::string forged = sealed;
  // The swap always gives a different character and keeps the length, so this value differs from
  // the good one in that single place.
  forged[100] = forged[100] == '0' ? '1' : '0';
  // Four values are refused: one with a digit changed, the unchanged one of record 2 sent to
  // record 3, one missing its first two characters, and an empty one.
  for (const auto& [address, value] : std::vector<std::pair<std::string, std::string>>{
           {"/users/2", forged}, {"/users/3", sealed}, {"/users/2", sealed.substr(2)}, {"/users/2", ""}}) {
    loaded->second = value;
    const httplib::Result refused =
        client.Post(address.c_str(), web.FormHeaders(cookie), FormBody(pairs), "application/x-www-form-urlencoded");
    EXPECT_EQ(refused->status, 400) << address;
  }
  // The same form with its own value back is accepted, which shows that the refusals came from
  // "loaded" and not from another part of the form.
  loaded->second = sealed;
  EXPECT_EQ(client.Post("/users/2", web.FormHeaders(cookie), FormBody(pairs), "application/x-www-form-urlencoded")->status,
            303);
}

TEST(WebRecord, ARecordOutOfRangeIsSaidAsTheCommandsSayIt) {
  WebRun web(WebRecords(40));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  // Zero is below the range and 41 just above it. The last number is larger than 64 bits can hold
  // and gets the same 404.
  for (const char* address : {"/users/41", "/users/0", "/users/41/history", "/users/99999999999999999999"}) {
    const httplib::Result page = client.Get(address, {{"Cookie", cookie}});
    EXPECT_EQ(page->status, 404) << address;
  }
  EXPECT_EQ(Alert(client.Get("/users/41", {{"Cookie", cookie}})->body), "<p>41 is out of range 1..40</p>");
}

// The entry ids of a history page, newest first.
std::vector<std::string> EntriesOf(const std::string& page) { return Matches(page, "<tr data-entry=\"([0-9a-f]{16})\">"); }

TEST(WebHistory, EntriesNewestFirstWithTheirChangesAndAnUndoBehindAConfirmation) {
  WebRun web(WebRecords(10));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  EXPECT_NE(client.Get("/users/7/history", {{"Cookie", cookie}})->body.find("No changes recorded for this record"),
            std::string::npos);
  ASSERT_EQ(RunBinary({"set", "7", "city=First", "--users", web.users}).status, 0);
  // The second change has two fields and a node number, so the history has a visible value, a
  // hidden one and a node to show.
  ASSERT_EQ(RunBinary({"set", "7", "city=Second", "password=pw", "--users", web.users, "--node", "3"}).status, 0);
  const std::string page = client.Get("/users/7/history", {{"Cookie", cookie}})->body;
  // Element 0 is the second change, as the page and the command's JSON both put the newest first.
  const std::vector<std::string> entries = EntriesOf(page);
  ASSERT_EQ(entries.size(), 2U);
  const std::string json = RunBinary({"history", "7", "--users", web.users, "--format", "json"}).out;
  EXPECT_EQ(entries, Matches(json, "\"entry\":\"([0-9a-f]{16})\""));
  EXPECT_NE(page.find("<li><span class=\"field-name\">city</span>: \xE2\x80\x9C<span class=\"before\">First</span>"
                      "\xE2\x80\x9D \xE2\x86\x92 \xE2\x80\x9C<span class=\"after\">Second</span>\xE2\x80\x9D</li>"),
            std::string::npos);
  // A password entry has no values before and after, just the word that it changed.
  EXPECT_NE(page.find("<li><span class=\"field-name\">password</span>: changed</li>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"number\">3</td><td>set</td><td>finished</td>"), std::string::npos);
  // The confirmation changes nothing; the undo does.
  const std::vector<std::uint8_t> before = ReadFileBytes(web.users);
  // A GET of /undo shows the question, and the base is compared byte for byte to see that asking
  // changed nothing. The undo itself takes a POST of the form on that page.
  const std::string ask = client.Get(("/undo?entry=" + entries[0]).c_str(), {{"Cookie", cookie}})->body;
  EXPECT_NE(ask.find("Undo this change?"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(web.users), before);
  // The form is used as the page gives it, without EditedForm, so its last pair is the entry's id.
  // The check for an unknown id at the end replaces that pair.
  std::vector<std::pair<std::string, std::string>> form = FormPairs(ask);
  const httplib::Result undone =
      client.Post("/undo", web.FormHeaders(cookie), FormBody(form), "application/x-www-form-urlencoded");
  ASSERT_EQ(undone->status, 200);
  std::smatch said;
  ASSERT_TRUE(std::regex_search(undone->body, said, std::regex("<pre class=\"said\">([^<]*)</pre>")));
  // The undo is itself written to the journal, so the newest entry is now the undo, and its id is
  // the one the message gives.
  const std::string newest = EntriesOf(client.Get("/users/7/history", {{"Cookie", cookie}})->body).front();
  EXPECT_EQ(said[1].str(), "record 7 password: (a password) -&gt; (a password)\nrecord 7 city: &quot;Second&quot; "
                           "-&gt; &quot;First&quot;\nundone: entry " + entries[0] + ", as entry " + newest);
  // Undoing the second change brings back "First", the value from just before it, and not the city
  // the record began with.
  EXPECT_NE(RunBinary({"show", "7", "--users", web.users}).out.find("city            First\n"), std::string::npos);
  // Again: refused as the command refuses it.
  const httplib::Result again =
      client.Post("/undo", web.FormHeaders(cookie), FormBody(form), "application/x-www-form-urlencoded");
  EXPECT_EQ(again->status, 409);
  const BinaryResult command = RunBinary({"undo", entries[0], "--users", web.users});
  EXPECT_EQ(command.status, 1);
  ASSERT_TRUE(command.err.starts_with("tarvik: ")) << command.err;
  // "tarvik: " is eight characters long. Starting at 8 and taking size() - 9 leaves out that
  // prefix and the final newline, and the rest is escaped as the page escapes it. The assertion
  // before makes sure there is a prefix to cut.
  EXPECT_NE(again->body.find(Html(command.err.substr(8, command.err.size() - 9))), std::string::npos)
      << command.err << Alert(again->body);
  // An id of no entry.
  form.back().second = "00000000000000ff";
  const httplib::Result unknown =
      client.Post("/undo", web.FormHeaders(cookie), FormBody(form), "application/x-www-form-urlencoded");
  EXPECT_EQ(unknown->status, 404);
}

TEST(WebHistory, TheBasesHistoryShowsBatchesAndABatchIsUndoneWhole) {
  WebRun web(WebRecords(10));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  // Three rows imported by one command make three entries that share one batch.
  const BinaryResult import = RunBinary({"import", "--users", web.users, "--format", "csv"},
                                        "record,city\n1,One\n2,Two\n3,Three\n");
  ASSERT_EQ(import.status, 0) << import.err;
  ASSERT_EQ(RunBinary({"set", "9", "city=Alone", "--users", web.users}).status, 0);
  const std::string all = client.Get("/history", {{"Cookie", cookie}})->body;
  // Three entries come from the import and one from the set.
  EXPECT_EQ(EntriesOf(all).size(), 4U);
  const std::vector<std::string> batches = Matches(all, "href=\"/history\\?batch=([0-9a-f]{16})\"");
  // Each row links to its batch, so the import's id appears three times and the set's once. With
  // the newest first, the last link belongs to the import.
  ASSERT_EQ(batches.size(), 4U);
  const std::string batch = batches.back();  // the import's, oldest
  const std::string one = client.Get(("/history?batch=" + batch).c_str(), {{"Cookie", cookie}})->body;
  EXPECT_EQ(EntriesOf(one).size(), 3U);
  const std::string ask = client.Get(("/undo?batch=" + batch).c_str(), {{"Cookie", cookie}})->body;
  EXPECT_NE(ask.find("Undo this batch?"), std::string::npos);
  const httplib::Result undone =
      client.Post("/undo", web.FormHeaders(cookie), FormBody(FormPairs(ask)), "application/x-www-form-urlencoded");
  ASSERT_EQ(undone->status, 200);
  // The message counts the entries undone and names the new batch, since undoing a batch writes a
  // batch of its own.
  EXPECT_NE(undone->body.find("undone: batch " + batch + ", 3 of 3 entries, as batch "), std::string::npos);
  EXPECT_EQ(Matches(undone->body, "(record [0-9]+ [a-z0-9]+): ").size(), 3U) << "a line for each field put back";
  const std::string list = RunBinary({"list", "--users", web.users, "--format", "csv"}).out;
  // The imported city is gone while "Alone", set later on another record and in another batch, is
  // still there.
  EXPECT_EQ(list.find("One"), std::string::npos);
  EXPECT_NE(list.find("Alone"), std::string::npos);
  EXPECT_EQ(client.Get("/history?batch=nothex", {{"Cookie", cookie}})->status, 400);
}

TEST(WebEvents, AChangeByACommandReachesAnOpenEventStream) {
  WebRun web(WebRecords(10));
  const std::string cookie = web.LogIn();
  std::string received;
  std::atomic<bool> done{false};
  // The request blocks for as long as the stream is open, so it runs in a thread of its own with
  // its own client.
  std::thread reader([&] {
    httplib::Client client = web.Client();
    client.Get("/events", {{"Cookie", cookie}}, [&](const char* data, std::size_t length) {
      received.append(data, length);
      // Returning false ends the request. Waiting for the base event, not the change event, lets
      // the change arrive first, so received holds both when the thread ends.
      return received.find("event: base") == std::string::npos;
    });
    done = true;
  });
  while (web.app->hub().streams() == 0) std::this_thread::yield();
  // The wait above makes sure that the stream is open before the change is made. Without it the
  // command could finish before anyone was listening.
  ASSERT_EQ(RunBinary({"set", "8", "city=Live", "--users", web.users}).status, 0);
  // After the join no other thread touches received, so it can be read without a lock.
  reader.join();
  const std::string entry = Matches(RunBinary({"history", "8", "--users", web.users, "--format", "json"}).out,
                                    "\"entry\":\"([0-9a-f]{16})\"")
                                .front();
  // The event carries the same entry id that the history command gives, along with the record and
  // the source.
  EXPECT_NE(received.find("event: change\ndata: {\"entry\":\"" + entry + "\",\"record\":8,\"source\":\"set\"}\n\n"),
            std::string::npos)
      << received;
  // A stream opens with the delay in milliseconds before a browser connects again, then a comment
  // line, which browsers ignore.
  EXPECT_TRUE(received.starts_with("retry: 2000\n: open\n\n")) << received;
}

}  // namespace

namespace {

TEST(WebList, ALargeBaseChangedIsReadAgainBesideThePagesWhichShowWhatWasReadBeforeMeanwhile) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  WriteFileBytes(users, UserBaseBytes(WebRecords(60)));
  BaseOptions options;
  options.users = users;
  options.systemDir = dir.path();
  // The base is declared before the index that is built on it, so it is also destroyed after it.
  const WebBase base(options);
  ListIndex list(base, {}, 10);  // 60 records count as a large base here
  // Gives the position of the first record listed, or -1 for an empty list. Positions count from
  // zero, so record 60 is 59.
  auto first = [&](const ListRequest& request) {
    ListAnswer answer;
    std::string error;
    bool refused = false;
    EXPECT_TRUE(list.Page(request, answer, error, refused)) << error;
    return answer.indexes.empty() ? -1 : answer.indexes.front();
  };
  ListRequest byName;
  byName.sort = ListSort::name;
  // Copied from byName, so it keeps the sort by name and adds the find.
  ListRequest found = byName;
  found.find = "a";
  const std::int32_t before = first(byName);
  const std::int32_t foundBefore = first(found);
  // If record 60 were first already, the wait below would end at once and show nothing.
  ASSERT_NE(before, 59);
  ASSERT_EQ(RunBinary({"set", "60", "name=Aaaa First", "--users", users}).status, 0);
  // The page that finds the change shows what was read before, and the
  // reading again begins.
  EXPECT_EQ(first(byName), before);
  while (first(byName) != 59) std::this_thread::yield();
  // The selection was read again with it, in its order.
  EXPECT_EQ(first(found), 59);
  EXPECT_NE(foundBefore, 59);
  // A sort not asked for before is made of the file as it is.
  ListRequest byCity;
  byCity.sort = ListSort::city;
  // The helper gives -1 for an empty list, so this asks just that the new sort lists something.
  EXPECT_GE(first(byCity), 0);
}

}  // namespace

namespace {

// The events an /events stream gives until it has given one named until.
std::string EventsUntil(WebRun& web, const std::string& address, const httplib::Headers& headers,
                        const std::string& until) {
  // Everything received is returned, including whatever came in the same piece as the awaited
  // event. The name must be one that will come, as the request otherwise goes on waiting.
  std::string received;
  httplib::Client client = web.Client();
  client.Get(address.c_str(), headers, [&](const char* data, std::size_t length) {
    received.append(data, length);
    return received.find("event: " + until) == std::string::npos;
  });
  return received;
}

TEST(WebEvents, AStreamStartsAfterTheEventItsPageWasMadeAfterSoNothingMadeMeanwhileIsMissed) {
  WebRun web(WebRecords(10));
  const std::string cookie = web.LogIn();
  const std::string page = web.Client().Get("/users", {{"Cookie", cookie}})->body;
  // The page carries the number of the last event it was made after, for its script to hand to
  // /events.
  const std::vector<std::string> mark = Matches(page, "data-events=\"(\\d+)\"");
  ASSERT_EQ(mark.size(), 1U);
  const std::uint64_t before = std::stoull(mark[0]);
  // The change is made while no stream is open, which is the gap between loading a page and
  // connecting. The wait after it makes sure the hub has numbered the event before the stream asks
  // for it.
  ASSERT_EQ(RunBinary({"set", "4", "city=Before the stream", "--users", web.users}).status, 0);
  while (web.app->hub().last() <= before) std::this_thread::yield();
  // Starting from the page's number, the stream hands over the event that was published before it
  // was opened.
  const std::string received =
      EventsUntil(web, "/events?after=" + mark[0], {{"Cookie", cookie}}, "change");
  EXPECT_NE(received.find("\"record\":4"), std::string::npos) << received;
  // Come again with the id of the last event it had: from there on.
  const std::uint64_t last = web.app->hub().last();
  web.app->hub().Publish("base", "{\"n\":1}");
  // Both starting points are given, and the header's is the later one. If the address decided, the
  // change to record 4 would be sent a second time, and the loop below would find an id that is
  // not above last.
  const std::string again = EventsUntil(web, "/events?after=" + mark[0],
                                        {{"Cookie", cookie}, {"Last-Event-ID", std::to_string(last)}}, "base");
  EXPECT_NE(again.find("event: base\ndata: {\"n\":1}\n\n"), std::string::npos) << again;
  for (const std::string& id : Matches(again, "id: (\\d+)\n")) EXPECT_GT(std::stoull(id), last) << again;
}

TEST(WebEvents, EventsNoLongerKeptAreToldAsOneJournalEvent) {
  WebRun web(WebRecords(10));
  const std::string cookie = web.LogIn();
  // One event more than the hub keeps pushes out the first, so of the ids from 1 on, id 1 is gone.
  for (std::size_t i = 0; i < EventHub::kKept + 1; ++i) web.app->hub().Publish("base", "{}");
  const std::string received = EventsUntil(web, "/events?after=0", {{"Cookie", cookie}}, "journal");
  // The missing event is replaced by one journal event that bears its id, 1, and the kept ones
  // follow from 2. A page learns in this way that it has to read the journal again.
  EXPECT_TRUE(received.starts_with("retry: 2000\n: open\n\nid: 1\nevent: journal\ndata: {}\n\nid: 2\nevent: base\n"))
      << received.substr(0, 200);
}

}  // namespace

namespace {

TEST(WebConditions, TheConditionBoxAndTheApiKeepTheRecordsTheCommandsWhereKeeps) {
  WebRun web(WebRecords(130));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  // The conditions cover a number with a negated flag, a text or an access flag, the record
  // number, and a level that no record reaches, for the empty answer.
  for (const std::string& where :
       {std::string("level >= 100 and not deleted"), std::string("city ~ \"o\" or accessFlags has C"),
        std::string("record > 120"), std::string("level > 70000")}) {
    const httplib::Result page = client.Get(("/users?where=" + UrlPart(where)).c_str(), {{"Cookie", cookie}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << where;
    std::vector<std::string> listed = ListedNumbers(web, {"--where", where});
    if (listed.size() > 50) listed.resize(50);
    EXPECT_EQ(RowsOf(page->body), listed) << where;
    const httplib::Result api = client.Get(("/api/users?where=" + UrlPart(where)).c_str(), {{"Cookie", cookie}});
    // The API is compared with export under the same condition, in full, while the page above is
    // compared with the first fifty.
    EXPECT_EQ(api->body, RunBinary({"export", "--users", web.users, "--where", where}).out) << where;
  }
  // A find and a condition together keep what both keep.
  const httplib::Result both =
      client.Get(("/users?find=tampere&where=" + UrlPart("level >= 50")).c_str(), {{"Cookie", cookie}});
  std::vector<std::string> listed = ListedNumbers(web, {"--find", "tampere", "--where", "level >= 50"});
  // The two filters must leave at least one record, or the comparison would hold for two empty
  // lists.
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(RowsOf(both->body), listed);
  // A bad condition is refused with the words of --where.
  const BinaryResult command = RunBinary({"list", "--users", web.users, "--where", "level >= and"});
  // In "level >= and" the word "and" starts at column 10, counted from one: five letters, a space,
  // two signs and a space come before it.
  ASSERT_EQ(command.err, "tarvik: --where: column 10: a value after '>='\n");
  const httplib::Result bad = client.Get(("/users?where=" + UrlPart("level >= and")).c_str(), {{"Cookie", cookie}});
  EXPECT_EQ(bad->status, 400);
  // The page and the API give the same words and column under the label "condition". The page
  // escapes the quotes and the sign for HTML, while the JSON below holds them as they are.
  EXPECT_EQ(Alert(bad->body), "<p>condition: column 10: a value after &#39;&gt;=&#39;</p>");
  const httplib::Result badApi = client.Get(("/api/users?where=" + UrlPart("level >= and")).c_str(), {{"Cookie", cookie}});
  EXPECT_EQ(badApi->status, 400);
  EXPECT_EQ(badApi->body, "{\"error\":\"condition: column 10: a value after '>='\"}\n");
}

TEST(WebOverview, TheChartsAndTheApiCountAsStatsDoes) {
  WebRun web(WebRecords(130));
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  for (const std::string& where : {std::string(), std::string("level >= 100")}) {
    // Without a condition the query is left out altogether, as --where is left out of the command.
    const std::string query = where.empty() ? "" : "?where=" + UrlPart(where);
    std::vector<std::string> args = {"stats", "--users", web.users, "--format", "json"};
    if (!where.empty()) args.insert(args.end(), {"--where", where});
    const std::string expected = RunBinary(args).out;
    EXPECT_EQ(client.Get(("/api/stats" + query).c_str(), {{"Cookie", cookie}})->body, expected) << where;
    const std::string page = client.Get(("/overview" + query).c_str(), {{"Cookie", cookie}})->body;
    // The ordered type keeps the keys as the command wrote them. The plain one would sort them,
    // and the comparison with the bars checks their order too.
    const nlohmann::ordered_json stats = nlohmann::ordered_json::parse(expected);
    for (const char* table : {"levels", "accessFlags", "setupFlags", "expiring", "birthDecades"}) {
      // A dot does not match a line break, so each chart has to stand on one line. The lazy match
      // ends at the first closing svg tag and does not run on into the next chart.
      const std::regex chart(std::string("data-table=\"") + table + "\"[^>]*>(.*?)</svg>");
      std::smatch found;
      ASSERT_TRUE(std::regex_search(page, found, chart)) << table;
      // The iterator below refers to the text it searches, so the match is first copied into a
      // string that lives through the loop.
      const std::string svg = found[1];
      std::vector<std::pair<std::string, std::int64_t>> bars;
      const std::regex bar("data-key=\"([^\"]*)\" data-count=\"(\\d+)\"");
      for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator(); ++it) {
        bars.emplace_back((*it)[1], std::stoll((*it)[2]));
      }
      std::vector<std::pair<std::string, std::int64_t>> counted;
      for (const auto& [key, count] : stats[table].items()) counted.emplace_back(key, count.get<std::int64_t>());
      // Keys, counts and order must all agree, so a bar left out because its count is zero would
      // fail here just as a wrong count would.
      EXPECT_EQ(bars, counted) << table << " " << where;
    }
  }
  // A lone bracket is no complete condition, and the overview refuses it with 400 as the list
  // does.
  const httplib::Result bad = client.Get(("/overview?where=" + UrlPart("(")).c_str(), {{"Cookie", cookie}});
  EXPECT_EQ(bad->status, 400);
}

}  // namespace
