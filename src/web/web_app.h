// The pages of `tarvik serve` and the rules every request goes through
// before any page sees it:
//   - its Host must be one the server listens as (421 otherwise), so that a
//     page of another site reaching this port through DNS rebinding is
//     refused;
//   - only GET, HEAD and POST are taken, a GET never has a body and never
//     changes anything; a POST carries a urlencoded body of at most 1 MiB
//     (413 past it, counted as it streams in, chunked or not), an Origin of
//     the page itself or, without one (or with "null"), Sec-Fetch-Site
//     same-origin (403 otherwise), and the session's CSRF token (403);
//   - a page without a session is sent to /login (303), /api/ and /events
//     answer 401;
//   - every answer carries the page's security headers and is not cached.
// A refusal of a request whose body was not read closes its connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "web/event_hub.h"
#include "web/http_server.h"
#include "web/list_index.h"
#include "web/record_form.h"
#include "web/sessions.h"
#include "web/web_base.h"

// Where the server answers: the scheme, and the Host values it takes (the
// listening address first), which make the page's own origins.
struct WebSite {
  std::string scheme = "http";
  std::vector<std::string> hosts;
  std::string cookie = "tarvik";  // the session cookie's name
};

struct WebSettings {
  BaseOptions base;
  WebSite site;
  std::string token;
  WebClock clock = SteadyClock();
  ConditionMaker conditions = WhereConditions();
};

class WebApp {
 public:
  // The largest request body taken.
  static constexpr std::size_t kMostBodyBytes = std::size_t{1} << 20;
  static constexpr std::size_t kHistoryRows = 50;

  explicit WebApp(WebSettings settings);

  // Puts the routes and the rules on server.
  void Attach(HttpServer& server);
  EventHub& hub() { return hub_; }
  const WebBase& base() const { return base_; }

  // What a page knows of who asks: whether a session is open, and its CSRF
  // token.
  struct Caller {
    bool in = false;
    std::string csrf;
  };

 private:
  using Request = httplib::Request;
  using Response = httplib::Response;
  using Reader = httplib::ContentReader;
  using Pairs = std::vector<std::pair<std::string, std::string>>;  // a posted form's, decoded, in order

  Caller Who(const Request& request);
  httplib::Server::HandlerResponse Guard(const Request& request, Response& response);
  bool OwnOrigin(const Request& request) const;
  // The body of a POST, decoded into its pairs; false when refused (the
  // answer made: 413 past kMostBodyBytes, 400 for one not read whole, 403
  // without the session's CSRF token).
  bool ReadForm(const Request& request, const Reader& reader, Response& response, const Caller& caller,
                Pairs& pairs);
  // A page of its own saying one thing (a refusal, a result).
  // The same, and the form must carry the session's CSRF token (403).
  bool ReadSessionForm(const Request& request, const Reader& reader, Response& response, const Caller& caller,
                       Pairs& pairs);
  void MessagePage(Response& response, int status, const Caller& caller, const std::string& title,
                   const std::string& html, bool alert);
  void SendHtml(Response& response, int status, std::string html);

  void LoginPage(const Request& request, Response& response);
  void LoginPost(const Request& request, Response& response, const Reader& reader);
  void LogIn(const Request& request, Response& response, const std::string& token);
  void LogoutPost(const Request& request, Response& response, const Reader& reader);
  void UsersPage(const Request& request, Response& response);
  void RecordPage(const Request& request, Response& response);
  void RecordPost(const Request& request, Response& response, const Reader& reader);
  void RecordHistoryPage(const Request& request, Response& response);
  void HistoryPage(const Request& request, Response& response);
  void UndoPage(const Request& request, Response& response);
  void UndoPost(const Request& request, Response& response, const Reader& reader);
  void OverviewPage(const Request& request, Response& response);
  void ApiStats(const Request& request, Response& response);
  // The counts of the records the address's condition keeps; false with
  // why set (refused: the condition is bad).
  bool CountAsAsked(const Request& request, BaseStats& stats, std::string& why, bool& refused);
  void EventsStream(const Request& request, Response& response);
  void ApiUsers(const Request& request, Response& response);
  void ApiUser(const Request& request, Response& response);

  // The attribute that gives a live page the last event made before it,
  // which its event stream starts after: nothing made meanwhile is missed.
  std::string EventMark();
  // The record a path's number names (0-based), or -1 with the page made.
  std::int32_t RecordOfPath(const Request& request, Response& response, const Caller& caller, bool json);
  // The record form's page, status and all.
  struct RecordView;
  void SendRecordPage(Response& response, int status, const Caller& caller, const RecordView& view);
  // The journal's entries as a table (record: the column of the record
  // number shown), with the paging link.
  std::string HistoryTable(const WebBase::History& history, bool recordColumn, const std::string& olderLink) const;

  WebSettings settings_;
  WebBase base_;
  ListIndex list_;
  Sessions sessions_;
  LoadedRecords seals_;
  EventHub hub_;
};
