// The rules every request of `tarvik serve` goes through: the Host, the
// session, the origin and CSRF token of a form, the login limit, the
// headers of every answer, the size of a body and the time a client may
// take; through cpp-httplib's client and raw sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "web_support.h"

namespace {

using httplib::Headers;

// A raw connection to the server, for what the client will not send.
class RawConnection {
 public:
  // Opens the socket and connects to the loopback address before returning, so a test that merely
  // builds one already occupies a connection. sin_port and sin_addr are in network byte order,
  // hence htons and htonl. A refused connect throws, which ends the test there.
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
  }
  // The connection lasts as long as the object, so tests that need many connections open at once
  // must keep the objects alive.
  ~RawConnection() { ::close(fd_); }
  // The whole text must go out in a single send call, or the test fails. MSG_NOSIGNAL turns a
  // write to a connection the server already closed into an error return, where SIGPIPE would end
  // the whole test program. ASSERT_EQ leaves only this function, which has to return void for it.
  void Send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  // Everything until the server closes the connection (waiting for at most
  // thirty seconds, far past any of the server's times).
  std::string UntilClosed() {
    std::string text;
    char buffer[65536];
    for (;;) {
      pollfd fd{fd_, POLLIN, 0};
      // The thirty seconds start anew for every piece that arrives. The marker tells a timeout
      // from a close, so a comparison with the empty string fails when the server leaves the
      // connection open.
      if (::poll(&fd, 1, 30000) <= 0) return text + "[never closed]";
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // Zero is the server's orderly close and a negative value an error such as a reset; both
      // count as closed, and what came before is returned.
      if (n <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

// Uses EXPECT and not ASSERT, so one answer reports each header it lacks, with the case named by
// what.
void ExpectPageHeaders(const httplib::Response& response, const std::string& what) {
  EXPECT_EQ(response.get_header_value("Content-Security-Policy"), "default-src 'self'; frame-ancestors 'none'") << what;
  EXPECT_EQ(response.get_header_value("X-Content-Type-Options"), "nosniff") << what;
  EXPECT_EQ(response.get_header_value("Referrer-Policy"), "same-origin") << what;
}

TEST(WebGuard, EveryAnswerCarriesTheHeadersRefusalsAndRedirectsToo) {
  WebRun web;
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  struct Case {
    const char* what;
    std::function<httplib::Result()> ask;
    int status;
  };
  // The lambdas hold cookie, client and web by reference and run only in the loop below, one after
  // another on the same client. The 303 cases need a client that returns a redirect instead of
  // following it.
  const Case cases[] = {
      {"a page", [&] { return client.Get("/users", {{"Cookie", cookie}}); }, 200},
      {"the login page", [&] { return client.Get("/login"); }, 200},
      {"a login", [&] { return client.Get(("/login?token=" + kWebToken).c_str()); }, 303},
      {"a page without a session", [&] { return client.Get("/users/1"); }, 303},
      {"the API without a session", [&] { return client.Get("/api/users"); }, 401},
      {"a wrong host", [&] { return client.Get("/users", {{"Host", "evil.example:80"}}); }, 421},
      {"nothing there", [&] { return client.Get("/nothing", {{"Cookie", cookie}}); }, 404},
      {"a form from elsewhere", [&] {
         return client.Post("/logout", {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}}, "csrf=x",
                            "application/x-www-form-urlencoded");
       }, 403},
      {"a body too large", [&] {
         // This body has no csrf field, yet 413 is expected and not 403: the size is judged before
         // the token.
         return client.Post("/logout", web.FormHeaders(cookie), std::string(WebApp::kMostBodyBytes + 1, 'a'),
                            "application/x-www-form-urlencoded");
       }, 413},
      {"the script", [&] { return client.Get("/assets/tarvik.js"); }, 200},
  };
  for (const Case& one : cases) {
    const httplib::Result result = one.ask();
    // A Result is false when no answer came at all, and may then not be dereferenced, so this has
    // to be an ASSERT.
    ASSERT_TRUE(result) << one.what;
    EXPECT_EQ(result->status, one.status) << one.what;
    ExpectPageHeaders(*result, one.what);
  }
  // The library's own refusal of a request that is no HTTP.
  RawConnection raw(web.port);
  // One word without path or version reaches no page of the application, so the headers have to be
  // on the library's error answers as well.
  raw.Send("NONSENSE\r\n\r\n");
  const std::string answer = raw.UntilClosed();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << answer;
  EXPECT_NE(answer.find("Content-Security-Policy: default-src 'self'; frame-ancestors 'none'\r\n"), std::string::npos);
  EXPECT_NE(answer.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
}

TEST(WebGuard, AHostOtherThanTheListeningAddressIsRefusedWith421) {
  WebRun web;
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  const std::string port = std::to_string(web.port);
  struct Case {
    std::string host;
    int status;
  };
  // The name and the port must both fit: localhost is taken in capitals, while a missing port, the
  // next port and text after the right port are each refused. The empty string sends a Host header
  // with no value.
  const Case cases[] = {
      {web.host, 200},
      {"LOCALHOST:" + port, 200},
      {"127.0.0.1:" + std::to_string(web.port + 1), 421},
      {"127.0.0.1", 421},
      {"rebind.example:" + port, 421},
      {"127.0.0.1:" + port + ".evil.example", 421},
      {"", 421},
  };
  for (const Case& one : cases) {
    const httplib::Result page = client.Get("/users", {{"Cookie", cookie}, {"Host", one.host}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, one.status) << one.host;
    // The login, the token right, is refused the same way.
    const httplib::Result login = client.Get(("/login?token=" + kWebToken).c_str(), {{"Host", one.host}});
    ASSERT_TRUE(login);
    // The same table serves both requests: where the page gives 200 the login gives its redirect,
    // 303, and a refused host stays 421.
    EXPECT_EQ(login->status, one.status == 200 ? 303 : 421) << one.host;
  }
}

TEST(WebGuard, WithoutASessionPagesGoToTheLoginAndTheApiAnswers401) {
  WebRun web;
  httplib::Client client = web.Client();
  for (const char* page : {"/users", "/users/1", "/users/1/history", "/history", "/undo?entry=0123456789abcdef",
                           "/overview", "/"}) {
    // The cookie has the name the server itself gives it, tarvik_ and the port, so it is the
    // unknown value that is turned away and not the name.
    const httplib::Result result = client.Get(page, {{"Cookie", "tarvik_" + std::to_string(web.port) + "=forged"}});
    ASSERT_TRUE(result) << page;
    // The conversion to std::string makes this compare the text; two const char pointers would
    // compare their addresses. For the root only the status is checked, not where it leads.
    if (std::string(page) == "/") {
      EXPECT_EQ(result->status, 303);
      continue;
    }
    EXPECT_EQ(result->status, 303) << page;
    EXPECT_EQ(result->get_header_value("Location"), "/login") << page;
  }
  // These are asked for by programs, so they get a status and a short JSON body and no redirect to
  // a login page.
  for (const char* machine : {"/api/users", "/api/users/1", "/events"}) {
    const httplib::Result result = client.Get(machine);
    ASSERT_TRUE(result) << machine;
    EXPECT_EQ(result->status, 401) << machine;
    EXPECT_EQ(result->body, "{\"error\":\"not logged in\"}\n") << machine;
  }
  // A form without a session changes nothing and goes to the login too.
  const std::string before = FileText(web.users);
  // The Origin is the page's own, so the form is not turned away for where it comes from, and the
  // missing session decides: 303 and not 403.
  const httplib::Result post = client.Post("/users/1", {{"Origin", web.origin}}, "city=Nowhere",
                                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 303);
  EXPECT_EQ(FileText(web.users), before);
}

TEST(WebGuard, TheLoginSetsAStrictHttpOnlySessionCookieAndTheLogoutEndsIt) {
  WebRun web;
  httplib::Client client = web.Client();
  const httplib::Result login = client.Get(("/login?token=" + kWebToken).c_str());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303);
  EXPECT_EQ(login->get_header_value("Location"), "/users");
  const std::string cookie = login->get_header_value("Set-Cookie");
  // regex_match has to cover the whole header, so a further attribute such as Domain or Expires
  // would fail here, as would capital hex digits.
  EXPECT_TRUE(std::regex_match(cookie, std::regex("tarvik_" + std::to_string(web.port) +
                                                  "=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict")))
      << cookie;
  // The part before the first semicolon is the name=value pair, the form in which a Cookie header
  // sends it back.
  const std::string session = cookie.substr(0, cookie.find(';'));
  // The token posted logs in as well.
  const httplib::Result posted = client.Post("/login", {{"Origin", web.origin}}, "token=" + kWebToken,
                                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 303);
  // A wrong token of the right length, and one a character short.
  for (const std::string& wrong : {std::string(32, '0'), kWebToken.substr(0, 31), std::string()}) {
    // Three wrong tokens stay below the five failures at which logins are answered 429, so each
    // still gets 401.
    const httplib::Result refused = client.Get(("/login?token=" + wrong).c_str());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401) << wrong;
    EXPECT_FALSE(refused->has_header("Set-Cookie"));
  }
  const std::string csrf = web.Csrf(session);
  // The token has the right length but the wrong value. The refusal must leave the session alive,
  // since the real logout below uses the same one.
  const httplib::Result noToken = client.Post("/logout", web.FormHeaders(session), "csrf=" + std::string(32, 'f'),
                                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(noToken);
  EXPECT_EQ(noToken->status, 403);
  const httplib::Result logout =
      client.Post("/logout", web.FormHeaders(session), "csrf=" + csrf, "application/x-www-form-urlencoded");
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->status, 303);
  EXPECT_EQ(logout->get_header_value("Location"), "/login");
  // The old cookie is sent again on purpose: a redirect shows that the server has dropped the
  // session, not merely asked the browser to forget the cookie.
  const httplib::Result after = client.Get("/users", {{"Cookie", session}});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 303);
}

TEST(WebGuard, FiveFailedLoginsAMinuteRefuseEveryLoginUntilTheMinuteIsOver) {
  WebRun web;
  httplib::Client client = web.Client();
  // Gives -1 when no answer came, which equals no status expected below.
  auto login = [&](const std::string& token) {
    const httplib::Result result = client.Get(("/login?token=" + token).c_str());
    return result ? result->status : -1;
  };
  const std::string wrong(32, 'e');
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login(wrong), 401);
  EXPECT_EQ(login(kWebToken), 303);  // four failures: the right token still gets in
  // With T the time of the four failures, first is T - 1, so first + 1 below is T again. The fifth
  // failure comes at T + 9.
  const std::int64_t first = web.nowMs - 1;
  web.nowMs = first + 10;
  EXPECT_EQ(login(wrong), 401);  // the fifth
  // From here the right token is refused like a wrong one. The login is then repeated to look at
  // the headers, and posted to show that both ways in share the limit.
  EXPECT_EQ(login(kWebToken), 429);
  const httplib::Result limited = client.Get(("/login?token=" + kWebToken).c_str());
  ASSERT_TRUE(limited);
  EXPECT_FALSE(limited->has_header("Set-Cookie"));
  EXPECT_EQ(limited->get_header_value("Retry-After"), "60");
  const httplib::Result posted = client.Post("/login", {{"Origin", web.origin}}, "token=" + kWebToken,
                                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 429);
  // With W for kFailureWindowMs this is T + W - 1, the last millisecond of the refusal; the next
  // step is T + W, where the login passes. The window is thus counted from the first failures:
  // counted from the fifth it would last until T + 9 + W. The logins answered 429 in between do
  // not lengthen it either.
  web.nowMs = first + 1 + Sessions::kFailureWindowMs - 1;
  EXPECT_EQ(login(kWebToken), 429);
  web.nowMs = first + 1 + Sessions::kFailureWindowMs;
  EXPECT_EQ(login(kWebToken), 303);
}

TEST(WebGuard, AFormNeedsAnOriginOfThePageAndTheSessionsCsrfToken) {
  WebRun web;
  const std::string cookie = web.LogIn();
  const std::string csrf = web.Csrf(cookie);
  httplib::Client client = web.Client();
  struct Case {
    const char* what;
    Headers headers;
    std::string csrf;
    int status;
  };
  // Sec-Fetch-Site is consulted only when Origin is missing or null: a foreign Origin is refused
  // even beside same-origin. The scheme and the port count as well as the host, and same-site is
  // not enough.
  const Case cases[] = {
      {"the page's origin and token", {{"Origin", web.origin}}, csrf, 303},
      {"localhost as the origin", {{"Origin", "http://localhost:" + std::to_string(web.port)}}, csrf, 303},
      {"no Origin, but same-origin", {{"Sec-Fetch-Site", "same-origin"}}, csrf, 303},
      {"Origin null, but same-origin", {{"Origin", "null"}, {"Sec-Fetch-Site", "same-origin"}}, csrf, 303},
      {"another port", {{"Origin", "http://127.0.0.1:" + std::to_string(web.port + 1)}}, csrf, 403},
      {"https instead", {{"Origin", "https://" + web.host}}, csrf, 403},
      {"another site", {{"Origin", "http://evil.example"}, {"Sec-Fetch-Site", "same-origin"}}, csrf, 403},
      {"Origin null from a cross-site page", {{"Origin", "null"}, {"Sec-Fetch-Site", "cross-site"}}, csrf, 403},
      {"no Origin, same-site", {{"Sec-Fetch-Site", "same-site"}}, csrf, 403},
      {"neither", {}, csrf, 403},
      {"a wrong token", {{"Origin", web.origin}}, std::string(32, '0'), 403},
      {"the token cut short", {{"Origin", web.origin}}, csrf.substr(0, 31), 403},
      {"no token", {{"Origin", web.origin}}, "", 403},
  };
  for (const Case& one : cases) {
    // Each logs in anew: a form that passes logs the session out.
    const std::string session = web.LogIn();
    // In the table csrf merely marks the right token. It is replaced by the one of the session
    // just opened, while the other values are sent as they stand.
    const std::string token = one.csrf == csrf ? web.Csrf(session) : one.csrf;
    Headers headers = one.headers;
    headers.emplace("Cookie", session);
    // An empty token sends another field instead, so the form has a body but no csrf field at all.
    const httplib::Result result =
        client.Post("/logout", headers, token.empty() ? "a=b" : "csrf=" + token, "application/x-www-form-urlencoded");
    ASSERT_TRUE(result) << one.what;
    EXPECT_EQ(result->status, one.status) << one.what;
  }
}

TEST(WebGuard, OnlyGetAndPostAreTakenAGetTakesNoBodyAndAFormIsUrlencoded) {
  WebRun web;
  const std::string cookie = web.LogIn();
  httplib::Client client = web.Client();
  // The headers are those of a good form, so the method alone is the reason for 405.
  const httplib::Result put = client.Put("/users/1", web.FormHeaders(cookie), "city=X", "application/x-www-form-urlencoded");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 405);
  EXPECT_EQ(put->get_header_value("Allow"), "GET, HEAD, POST");
  const httplib::Result remove = client.Delete("/users/1", web.FormHeaders(cookie));
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->status, 405);
  // The body carries no token, yet 415 is expected and not 403: the content type is judged first.
  const httplib::Result json = client.Post("/users/1", web.FormHeaders(cookie), "{}", "application/json");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 415);
  RawConnection raw(web.port);
  // The host, the session and the length of five all fit, so the body on a GET is the only thing
  // wrong. The connection has to close afterwards, as hello could otherwise be read as the start
  // of the next request.
  raw.Send("GET /users HTTP/1.1\r\nHost: " + web.host + "\r\nCookie: " + cookie +
           "\r\nContent-Length: 5\r\n\r\nhello");
  const std::string answer = raw.UntilClosed();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << answer.substr(0, 40);
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
}

// A body of size bytes that is a form: the token, then padding.
std::string FormOfSize(const std::string& csrf, std::size_t size) {
  std::string body = "csrf=" + csrf + "&pad=";
  // size must be at least the length of the text so far, since the subtraction is unsigned and
  // would wrap. With a token of 32 characters the text is 5 + 32 + 5 = 42 bytes, leaving size - 42
  // for the padding.
  body.append(size - body.size(), 'x');
  return body;
}

TEST(WebGuard, ABodyOfOneMebibyteIsTakenOneByteMoreIsRefusedWith413ChunkedOrNot) {
  WebRun web;
  httplib::Client client = web.Client();
  for (const bool chunked : {false, true}) {
    for (const std::size_t size : {WebApp::kMostBodyBytes, WebApp::kMostBodyBytes + 1}) {
      const std::string session = web.LogIn();
      const std::string body = FormOfSize(web.Csrf(session), size);
      auto post = [&]() -> httplib::Result {
        if (!chunked) return client.Post("/logout", web.FormHeaders(session), body, "application/x-www-form-urlencoded");
        // Given a provider and no length, the client sends the body chunked, so the server cannot
        // know the size beforehand and has to count while it reads.
        return client.Post(
            "/logout", web.FormHeaders(session),
            [&](std::size_t offset, httplib::DataSink& sink) {
              // In pieces of 1000 bytes, as a slow link brings them.
              const std::size_t n = std::min<std::size_t>(1000, body.size() - offset);
              sink.write(body.data() + offset, n);
              // done ends the chunked body and must come with the last piece: for 1048576 bytes
              // that is piece 1049, of 576 bytes, and for one byte more it has 577.
              if (offset + n == body.size()) sink.done();
              return true;
            },
            "application/x-www-form-urlencoded");
      };
      const httplib::Result result = post();
      ASSERT_TRUE(result) << chunked << " " << size;
      EXPECT_EQ(result->status, size == WebApp::kMostBodyBytes ? 303 : 413) << "chunked " << chunked << ", " << size;
    }
  }
  // A Content-Length past the limit is refused before any of the body is read.
  RawConnection raw(web.port);
  raw.Send("POST /logout HTTP/1.1\r\nHost: " + web.host + "\r\nOrigin: " + web.origin +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 100000000000\r\n\r\ncsrf=");
  const std::string answer = raw.UntilClosed();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer.substr(0, 40);
}

TEST(WebGuard, IdleSlowAndOversizedClientsAreCut) {
  // Short times keep the test quick. The whole request may take longer than a single read, so a
  // client that stops sending meets the read timeout first.
  HttpLimits limits;
  limits.keepAliveMs = 100;
  limits.readTimeoutMs = 100;
  limits.requestMs = 400;
  WebRun web(WebRecords(), limits);
  {
    RawConnection idle(web.port);  // connects and says nothing
    // A connection that never began a request is closed without any answer.
    EXPECT_EQ(idle.UntilClosed(), "");
  }
  {
    RawConnection slow(web.port);  // starts a request and stops
    slow.Send("GET /login HTTP/1.1\r\nHost: ");
    const std::string answer = slow.UntilClosed();
    // Here a request had begun, so the client is told with a 400 before the connection closes.
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
  }
  // A head of 64 KiB, its blank line the last byte, is read; one byte more is not.
  for (const std::size_t size : {limits.headBytes, limits.headBytes + 1}) {
    RawConnection big(web.port);
    // Connection: close makes the server hang up after a 200, so UntilClosed need not wait for the
    // keep-alive time.
    std::string head = "GET /login HTTP/1.1\r\nHost: " + web.host + "\r\nConnection: close\r\n";
    // Each filler line is exactly 4000 bytes: 11 for the name, 3987 of p and 2 for the line end.
    const std::string start = "X-Padding: ";
    while (head.size() + 4000 + 2 < size) head += start + std::string(4000 - start.size() - 2, 'p') + "\r\n";
    // The last line takes what is left, less its name and the four bytes of the two line ends.
    // With a host of 15 characters the head begins at 63 bytes; for 65536, sixteen fillers make
    // 64063, leaving 1473 = 11 + 1458 + 4.
    head += start + std::string(size - head.size() - start.size() - 4, 'q') + "\r\n\r\n";
    ASSERT_EQ(head.size(), size);
    big.Send(head);
    const std::string answer = big.UntilClosed();
    EXPECT_TRUE(answer.starts_with(size == limits.headBytes ? "HTTP/1.1 200 " : "HTTP/1.1 400 ")) << size;
  }
  // After a request, the connection stays for the next one, then is cut.
  RawConnection kept(web.port);
  // Both requests go out in one piece, so the second must be kept while the first is answered.
  // Nothing follows them, and the keep-alive limit then closes the connection, which ends
  // UntilClosed.
  kept.Send("GET /login HTTP/1.1\r\nHost: " + web.host + "\r\n\r\nGET /login HTTP/1.1\r\nHost: " + web.host +
            "\r\n\r\n");
  const std::string both = kept.UntilClosed();
  std::size_t answers = 0;
  // Stepping at by one moves past the start of the match, so the next find cannot return the same
  // answer again.
  for (std::size_t at = 0; (at = both.find("HTTP/1.1 200 OK", at)) != std::string::npos; ++at) ++answers;
  EXPECT_EQ(answers, 2U);
}

TEST(WebGuard, TwoHundredIdleConnectionsAndTwentyEventStreamsLeaveANewClientAnswered) {
  WebRun web;
  const std::string cookie = web.LogIn();
  // Held by pointer because a copied RawConnection would close the same descriptor twice; the
  // vector moves only the pointers when it grows.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawConnection>(web.port));
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 20; ++i) {
    streams.push_back(std::make_unique<RawConnection>(web.port));
    streams.back()->Send("GET /events HTTP/1.1\r\nHost: " + web.host + "\r\nCookie: " + cookie + "\r\n\r\n");
  }
  while (web.app->hub().streams() < 20) std::this_thread::yield();
  // Asked only once the hub counts twenty streams. Send returns before the server has handled the
  // request, so without that wait the page might be answered before the streams were running.
  const httplib::Result page = web.Client().Get("/users", {{"Cookie", cookie}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST(WebGuard, EventStreamsPastTheirLimitAreRefused) {
  WebRun web;
  const std::string cookie = web.LogIn();
  std::vector<std::unique_ptr<RawConnection>> streams;
  // Fills the hub exactly to its limit. The wait after the loop matters, since the extra client
  // could otherwise take a place still free.
  for (std::size_t i = 0; i < EventHub::kMostStreams; ++i) {
    streams.push_back(std::make_unique<RawConnection>(web.port));
    streams.back()->Send("GET /events HTTP/1.1\r\nHost: " + web.host + "\r\nCookie: " + cookie + "\r\n\r\n");
  }
  while (web.app->hub().streams() < EventHub::kMostStreams) std::this_thread::yield();
  const httplib::Result one = web.Client().Get("/events", {{"Cookie", cookie}});
  ASSERT_TRUE(one);
  // The cookie is valid, so the refusal is for the number of streams and not for the session: 503
  // and not 401.
  EXPECT_EQ(one->status, 503);
  EXPECT_EQ(one->get_header_value("Retry-After"), "5");
}

}  // namespace
