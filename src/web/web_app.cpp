/*
 * Ties the server's addresses to their handlers and answers those that are no page of their own:
 * logout, the event stream, the JSON interface and the messages for refused requests. Guard sees a
 * request before its route does and either answers it or lets it through. Handlers that need the
 * caller ask Who, which turns the cookie into a session, and posted forms are read by ReadForm or
 * ReadSessionForm, which answer for themselves when they fail. The event stream and the user list
 * are sent by callbacks that run after their handler has returned, so their state lives in shared
 * pointers.
 */
#include "web/web_app.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "commands/export_encoder.h"
#include "commands/json_line.h"
#include "records/cp437_text.h"
#include "records/field_codec.h"
#include "records/record_match.h"
#include "web/assets.h"
#include "web/html.h"
#include "web/page_frame.h"
#include "web/page_parts.h"
#include "web/secrets.h"

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kJsonLines = "application/x-ndjson; charset=utf-8";

// Ignores the case of letters, as host names do. The sizes are compared first because std::equal
// takes b to be as long as a, and the casts are needed because tolower is undefined for negative
// values.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The value of the cookie name in a Cookie header, or empty.
std::string CookieValue(const std::string& header, std::string_view name) {
  // Takes one pair off the front per turn and returns at the first whose name matches exactly,
  // case included. A pair is split at its first equals sign, so "a=1; b=x=y" gives "x=y" for b; a
  // pair without one is passed over.
  std::string_view rest = header;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return std::string(pair.substr(equals + 1));
  }
  return {};
}

bool HasBody(const httplib::Request& request) {
  return request.has_header("Transfer-Encoding") ||
         (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0");
}

void JsonError(httplib::Response& response, int status, const std::string& why) {
  response.status = status;
  response.set_content(nlohmann::json({{"error", why}}).dump() + "\n", kJson);
}

bool IsPublicPath(const std::string& path) { return path == "/login" || path.starts_with("/assets/"); }

// Addresses that scripts ask for. Their refusals go out as JSON with a plain status, since a
// message page or a redirect to the login form would be no use to them.
bool IsMachinePath(const std::string& path) { return path.starts_with("/api/") || path == "/events"; }

// The headers every answer carries: the page runs only its own scripts and
// styles, is never framed, and is not cached.
void SetSecurityHeaders(HttpServer& server) {
  server.set_default_headers({
      {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "same-origin"},
      {"Cache-Control", "no-store"},
  });
}

// What a page that failed says of the failure.
std::string FailureText(std::exception_ptr failure) {
  std::string what = "the request could not be answered";
  try {
    // An exception_ptr can be looked into by rethrowing it. Something not derived from
    // std::exception leaves the general sentence alone.
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what += std::string(": ") + e.what();
  } catch (...) {
  }
  return what;
}

// Both lie under /assets/, which IsPublicPath lets through, so the login page can load them before
// there is a session.
void AttachAssets(HttpServer& server) {
  server.Get("/assets/tarvik.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(StyleSheet(), "text/css; charset=utf-8");
  });
  server.Get("/assets/tarvik.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(Script(), "text/javascript; charset=utf-8");
  });
}

}  // namespace

// settings has been moved from after the first initializer, so the later ones read settings_. That
// needs settings_ to be declared before them in the class, and base_ before list_.
WebApp::WebApp(WebSettings settings)
    : settings_(std::move(settings)),
      base_(settings_.base),
      list_(base_, settings_.conditions),
      sessions_(settings_.token, settings_.clock),
      seals_(RandomHex(32)) {}

// The handlers keep this, so the WebApp must outlive the server's use of them.
void WebApp::Attach(HttpServer& server) {
  SetSecurityHeaders(server);
  server.set_pre_routing_handler([this](const Request& request, Response& response) { return Guard(request, response); });
  server.set_exception_handler([this](const Request& request, Response& response, std::exception_ptr failure) {
    const std::string what = FailureText(failure);
    // The handler may have failed with part of the body unread, and the next request on this
    // connection would then be read from the middle of it.
    HttpServer::CloseConnection();
    MessagePage(response, 500, Who(request), "Not answered", Html(what), true);
  });
  using Page = void (WebApp::*)(const Request&, Response&);
  using Form = void (WebApp::*)(const Request&, Response&, const Reader&);
  auto get = [&](const char* pattern, Page page) {
    server.Get(pattern, [this, page](const Request& request, Response& response) { (this->*page)(request, response); });
  };
  auto post = [&](const char* pattern, Form page) {
    server.Post(pattern, [this, page](const Request& request, Response& response, const Reader& reader) {
      (this->*page)(request, response, reader);
    });
  };
  server.Get("/", [](const Request&, Response& response) {
    response.status = 303;
    response.set_header("Location", "/users");
  });
  get("/login", &WebApp::LoginPage);
  post("/login", &WebApp::LoginPost);
  post("/logout", &WebApp::LogoutPost);
  get("/users", &WebApp::UsersPage);
  get(R"(/users/(\d+))", &WebApp::RecordPage);
  post(R"(/users/(\d+))", &WebApp::RecordPost);
  get(R"(/users/(\d+)/history)", &WebApp::RecordHistoryPage);
  get("/history", &WebApp::HistoryPage);
  get("/undo", &WebApp::UndoPage);
  post("/undo", &WebApp::UndoPost);
  get("/overview", &WebApp::OverviewPage);
  get("/api/stats", &WebApp::ApiStats);
  get("/events", &WebApp::EventsStream);
  get("/api/users", &WebApp::ApiUsers);
  get(R"(/api/users/(\d+))", &WebApp::ApiUser);
  AttachAssets(server);
  // httplib tries patterns in the order they were added, so the two catch-alls must stay last; a
  // GET or POST route added after its catch-all would not be reached.
  server.Get(".*", [this](const Request& request, Response& response) {
    if (IsMachinePath(request.path)) return JsonError(response, 404, "no such address");
    MessagePage(response, 404, Who(request), "Not found", "Nothing is at this address.", true);
  });
  server.Post(".*", [this](const Request& request, Response& response, const Reader& reader) {
    Pairs pairs;
    const Caller caller = Who(request);
    // The form is not used, but reading it to the end leaves the connection fit for the next
    // request.
    if (!ReadForm(request, reader, response, caller, pairs)) return;
    MessagePage(response, 404, caller, "Not found", "Nothing is at this address.", true);
  });
}

// Looking a session up also renews its idle time. Without the cookie the id is empty, Find gives
// nothing, and the Caller stays as it was made, which stands for not logged in.
WebApp::Caller WebApp::Who(const Request& request) {
  Caller caller;
  const std::string id = CookieValue(request.get_header_value("Cookie"), settings_.site.cookie);
  if (const std::optional<std::string> csrf = sessions_.Find(id)) {
    caller.in = true;
    caller.csrf = *csrf;
  }
  return caller;
}

bool WebApp::OwnOrigin(const Request& request) const {
  // An Origin that names a place decides alone: it must equal the scheme and one of the server's
  // hosts. If it is absent or "null", Sec-Fetch-Site must say same-origin, so a client that sends
  // neither header is refused.
  if (request.has_header("Origin") && request.get_header_value("Origin") != "null") {
    const std::string origin = request.get_header_value("Origin");
    return std::any_of(settings_.site.hosts.begin(), settings_.site.hosts.end(), [&](const std::string& host) {
      return SameText(origin, settings_.site.scheme + "://" + host);
    });
  }
  return request.get_header_value("Sec-Fetch-Site") == "same-origin";
}

// Handled ends the request with the answer set here, Unhandled passes it on to its route. The
// checks run from the cheapest facts, address and method, to the session, and a request that fails
// one meets none of the later ones.
httplib::Server::HandlerResponse WebApp::Guard(const Request& request, Response& response) {
  using Answer = httplib::Server::HandlerResponse;
  auto refuse = [&](int status, const char* title, const std::string& html) {
    // The body, if any, is left unread: the connection cannot go on.
    if (HasBody(request)) HttpServer::CloseConnection();
    if (IsMachinePath(request.path)) {
      JsonError(response, status, title);
    } else {
      MessagePage(response, status, Caller{}, title, html, true);
    }
    return Answer::Handled;
  };
  const std::string host = request.get_header_value("Host");
  // A browser led here under a foreign name that resolves to this machine sends that name as Host
  // and is stopped here. The hosts list must not be empty, because the refusal quotes its first
  // entry.
  if (std::none_of(settings_.site.hosts.begin(), settings_.site.hosts.end(),
                   [&](const std::string& own) { return SameText(host, own); })) {
    return refuse(421, "Wrong address",
                  "This server answers only as " + Html(settings_.site.scheme + "://" + settings_.site.hosts.front()) +
                      "; the address you used names something else.");
  }
  const bool post = request.method == "POST";
  // HEAD passes along with GET because httplib answers it from the Get routes.
  if (!post && request.method != "GET" && request.method != "HEAD") {
    response.set_header("Allow", "GET, HEAD, POST");
    return refuse(405, "Not taken", "Only GET and POST are taken here.");
  }
  if (!post && HasBody(request)) return refuse(400, "Not taken", "A GET takes no body.");
  if (post) {
    // Refuses a form by its announced length before any of it is read. A chunked body announces
    // none and is counted in ReadForm instead.
    if (request.has_header("Content-Length") &&
        request.get_header_value<std::uint64_t>("Content-Length") > kMostBodyBytes) {
      return refuse(413, "Too large", "A form holds at most 1 MiB.");
    }
    const std::string type = request.get_header_value("Content-Type");
    if (HasBody(request) && !type.starts_with("application/x-www-form-urlencoded")) {
      return refuse(415, "Not taken", "Forms are taken urlencoded only.");
    }
    if (!OwnOrigin(request)) {
      return refuse(403, "Refused", "This form was not sent from a page of this server.");
    }
  }
  // Stands after the POST checks on purpose: the login form needs no session, but it too must come
  // from a page of this server.
  if (IsPublicPath(request.path)) return Answer::Unhandled;
  if (!Who(request).in) {
    if (IsMachinePath(request.path)) {
      if (HasBody(request)) HttpServer::CloseConnection();
      JsonError(response, 401, "not logged in");
      return Answer::Handled;
    }
    if (HasBody(request)) HttpServer::CloseConnection();
    response.status = 303;
    response.set_header("Location", "/login");
    return Answer::Handled;
  }
  return Answer::Unhandled;
}

bool WebApp::ReadForm(const Request& /*request*/, const Reader& reader, Response& response, const Caller& caller,
                      Pairs& pairs) {
  std::string body;
  bool over = false;
  const bool read = reader([&](const char* data, std::size_t length) {
    // The piece that would pass the limit is not appended, so body holds at most kMostBodyBytes.
    if (body.size() + length > kMostBodyBytes) {
      over = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  // Must come before the test of read: stopping the reader from the callback makes it fail too,
  // and a form too large would then be reported as one that did not come whole.
  if (over || HttpServer::RequestTooLarge()) {
    HttpServer::CloseConnection();
    MessagePage(response, 413, caller, "Too large", "A form holds at most 1 MiB.", true);
    return false;
  }
  if (!read) {
    HttpServer::CloseConnection();
    MessagePage(response, 400, caller, "Not read", "The form did not come whole.", true);
    return false;
  }
  httplib::Params params;
  httplib::detail::parse_query_text(body, params);
  // Params is a multimap, so a name sent twice comes through as two pairs, and the pairs are
  // ordered by name, not as the form had them.
  pairs.assign(params.begin(), params.end());
  return true;
}

// The token travels in the form, so the body has to be read before it can be checked. On false the
// response is already complete and the handler must simply return.
bool WebApp::ReadSessionForm(const Request& request, const Reader& reader, Response& response, const Caller& caller,
                             Pairs& pairs) {
  if (!ReadForm(request, reader, response, caller, pairs)) return false;
  if (CsrfGiven(pairs, caller.csrf)) return true;
  MessagePage(response, 403, caller, "Refused", "The form lacks this session's token; reload the page.", true);
  return false;
}

void WebApp::SendHtml(Response& response, int status, std::string html) {
  response.status = status;
  response.set_content(std::move(html), kHtml);
}

// html goes into the page as markup, so callers put foreign text through Html first.
void WebApp::MessagePage(Response& response, int status, const Caller& caller, const std::string& title,
                         const std::string& html, bool alert) {
  PageFrame frame{title, "message", caller.in ? caller.csrf : std::string(), ""};
  std::string out = PageStart(frame);
  out += alert ? AlertBox("<p>" + html + "</p>") : StatusBox("<p>" + html + "</p>");
  out += PageEnd();
  SendHtml(response, status, std::move(out));
}

void WebApp::LogoutPost(const Request& request, Response& response, const Reader& reader) {
  const Caller caller = Who(request);
  Pairs pairs;
  if (!ReadSessionForm(request, reader, response, caller, pairs)) return;
  // The session ends on the server first, so the id is worthless even if the browser keeps the
  // cookie. Max-Age=0 then makes the browser drop it, for which name and path must match the
  // cookie it holds.
  sessions_.LogOut(CookieValue(request.get_header_value("Cookie"), settings_.site.cookie));
  std::string cookie = settings_.site.cookie + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";
  if (settings_.site.scheme == "https") cookie += "; Secure";
  response.set_header("Set-Cookie", cookie);
  response.status = 303;
  response.set_header("Location", "/login");
}

// Returns the record's index, counted from 0, or -1 with the response already filled in. A missing
// reader means the base could not be opened (503); with a reader, the number itself was at fault
// (404).
std::int32_t WebApp::RecordOfPath(const Request& request, Response& response, const Caller& caller, bool json) {
  std::unique_ptr<RecordReader> reader;
  std::string why;
  reader = base_.OpenReader(why);
  std::int32_t index = -1;
  if (reader) {
    const std::string given = request.matches[1].str();
    if (FindRecordNumber(given, reader->Count(), index, why) == RecordNumberFound::record) return index;
  }
  if (json) {
    JsonError(response, reader ? 404 : 503, why);
  } else {
    MessagePage(response, reader ? 404 : 503, caller, reader ? "No such record" : "Not read", Html(why), true);
  }
  return -1;
}

std::string WebApp::EventMark() { return HtmlAttribute("data-events", std::to_string(hub_.last())); }

void WebApp::EventsStream(const Request& request, Response& response) {
  // Takes one of the hub's places for streams; the release callback at the end of this method
  // gives it back once httplib is done with the answer.
  if (!hub_.OpenStream()) {
    response.set_header("Retry-After", "5");
    return JsonError(response, 503, "too many event streams are open");
  }
  struct Stream {
    std::uint64_t after = 0;
    bool started = false;
    std::vector<EventHub::Event> events;
  };
  auto stream = std::make_shared<Stream>();
  stream->after = hub_.last();
  // A page's stream starts after the event its page was made after, or,
  // come again, after the last event it had.
  auto number = [](const std::string& text, std::uint64_t& value) {
    // Nineteen digits fit an unsigned 64-bit number, so stoull cannot throw.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return true;
  };
  std::uint64_t after = 0;
  std::uint64_t had = 0;
  const bool given = number(request.get_param_value("after"), after);
  if (number(request.get_header_value("Last-Event-ID"), had)) after = std::max(after, had);
  // With the latest event 12, after=9 and Last-Event-ID 11, the stream starts after 11. A number
  // above the latest is cut down to it, so that the stream does not start from an event not yet
  // reached.
  if (given || had > 0) stream->after = std::min(after, stream->after);
  // Asks a reverse proxy that knows this header to pass events on at once instead of buffering
  // them.
  response.set_header("X-Accel-Buffering", "no");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, stream](std::size_t /*offset*/, httplib::DataSink& sink) {
        // The first call writes at once, so that the client sees the stream open without waiting
        // for an event. The retry line sets its pause before reconnecting to 2000 ms; a line
        // starting with a colon is a comment it ignores.
        if (!stream->started) {
          stream->started = true;
          const std::string start = "retry: 2000\n: open\n\n";
          return sink.write(start.data(), start.size());
        }
        // Waits in short turns, so that a client gone is let go soon.
        for (int turn = 0; turn < 30; ++turn) {
          if (!hub_.Wait(stream->after, stream->events, 500)) {
            sink.done();
            return true;
          }
          if (!stream->events.empty()) break;
          if (!sink.is_writable()) return false;
        }
        std::string out;
        for (const EventHub::Event& event : stream->events) {
          // The browser sends the last id back as Last-Event-ID when it reconnects. The blank line
          // ends an event, so data must hold no line break of its own.
          out += "id: " + std::to_string(event.id) + "\nevent: " + event.name + "\ndata: " + event.data + "\n\n";
        }
        if (out.empty()) out = ": still here\n\n";
        return sink.write(out.data(), out.size());
      },
      [this](bool) { hub_.CloseStream(); });
}

void WebApp::ApiUsers(const Request& request, Response& response) {
  std::string needle;
  std::string why;
  const std::string find = request.get_param_value("find");
  const std::string where = request.get_param_value("where");
  if (!Utf8ToCp437(find, needle, why)) return JsonError(response, 400, "find: " + why);
  RecordCondition condition;
  if (!where.empty()) {
    if (!settings_.conditions) return JsonError(response, 400, "conditions cannot be used here");
    if (!settings_.conditions(where, condition, why)) return JsonError(response, 400, why);
  }
  // What the scan keeps between calls of the provider. It is shared because the provider outlives
  // this method and must be copyable, which a captured unique_ptr would prevent.
  struct Scan {
    Scan(std::unique_ptr<RecordReader> from, const std::string& needle, RecordCondition keep)
        : reader(std::move(from)), matcher(needle), filtered(!needle.empty()), condition(std::move(keep)) {}
    std::unique_ptr<RecordReader> reader;
    RecordMatcher matcher;
    bool filtered;
    RecordCondition condition;
    std::int32_t next = 0;
    std::string out;
  };
  auto scan = std::make_shared<Scan>(base_.OpenReader(why), needle, condition);
  // Checked before the provider is set, while the status can still be chosen; once streaming has
  // begun, a failure can do no more than cut the body short.
  if (!scan->reader) return JsonError(response, 503, why);
  response.set_chunked_content_provider(kJsonLines, [scan](std::size_t, httplib::DataSink& sink) {
    const RecordEncoder json(ExportForm{});
    std::string problem;
    scan->out.clear();
    // Each call gathers about 64 KiB and then hands it over; the last record may go past that
    // mark. Records that do not match add nothing, so one call may run through many of them.
    while (scan->next < scan->reader->Count() && scan->out.size() < (1U << 16)) {
      const std::int32_t index = scan->next++;
      const std::uint8_t* record = scan->reader->Get(index, problem);
      if (record == nullptr) return false;  // cut short: the client sees no end of the body
      if (scan->filtered && !scan->matcher.Matches(record)) continue;
      if (scan->condition && !scan->condition(record, index)) continue;
      json.Append(scan->out, static_cast<long>(index) + 1, record);
    }
    // Nothing is written when the rest of the records held no match; done still ends the body
    // properly, so a search without a match gives an empty answer, not a broken one.
    if (!scan->out.empty() && !sink.write(scan->out.data(), scan->out.size())) return false;
    if (scan->next >= scan->reader->Count()) sink.done();
    return true;
  });
}

void WebApp::ApiUser(const Request& request, Response& response) {
  // With json set the Caller is not used, so an empty one will do.
  const std::int32_t index = RecordOfPath(request, response, Caller{}, true);
  if (index < 0) return;
  std::vector<RecordBytes> records;
  std::vector<bool> good;
  std::int32_t count = 0;
  std::string why;
  const std::int32_t indexes[] = {index};
  // good[0] is looked at after the read as a whole has succeeded. In that case why may be empty,
  // hence the general text below.
  if (!base_.ReadRecords(indexes, records, good, count, why) || !good[0]) {
    return JsonError(response, 503, why.empty() ? "the record cannot be read" : why);
  }
  std::string out;
  JsonRecordWriter(false).Append(out, static_cast<long>(index) + 1, records[0].data());
  response.set_content(out, kJson);
}
