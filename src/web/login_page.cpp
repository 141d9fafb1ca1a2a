// The login page: the token from the terminal typed in, a session given for
// it.
#include "web/html.h"
#include "web/page_frame.h"
#include "web/page_parts.h"
#include "web/secrets.h"
#include "web/web_app.h"

namespace {

// The problem goes in as markup, unescaped, so callers pass fixed text of their own and no request
// data; an empty one leaves the form alone.
std::string LoginForm(const std::string& problem) {
  std::string out;
  if (!problem.empty()) out += AlertBox("<p>" + problem + "</p>");
  out +=
      "<p>Open the address <code>tarvik serve</code> printed when it started, or give its token here.</p>"
      "<form method=\"post\" action=\"/login\" class=\"login\"><label for=\"token\">Token</label>"
      "<input type=\"password\" id=\"token\" name=\"token\" autocomplete=\"off\" required>"
      "<button type=\"submit\">Log in</button></form>\n";
  return out;
}

}  // namespace

void WebApp::LoginPage(const Request& request, Response& response) {
  // A token in the address is tried before the session is looked at, so opening such an address
  // logs in anew even when a session is held.
  if (request.has_param("token")) return LogIn(request, response, request.get_param_value("token"));
  if (Who(request).in) {
    response.status = 303;
    response.set_header("Location", "/users");
    return;
  }
  SendHtml(response, 200, PageStart(PageFrame{"Log in", "login", "", ""}) + LoginForm("") + PageEnd());
}

void WebApp::LoginPost(const Request& request, Response& response, const Reader& reader) {
  Pairs pairs;
  if (!ReadForm(request, reader, response, Caller{}, pairs)) return;
  // A form without a token gives an empty string here, which goes through the same check as any
  // other.
  LogIn(request, response, PairValue(pairs, "token"));
}

void WebApp::LogIn(const Request& request, Response& response, const std::string& token) {
  std::string id;
  std::string csrf;
  std::int64_t retryAfter = 0;
  switch (sessions_.LogIn(token, request.remote_addr, id, csrf, retryAfter)) {
    case Sessions::Login::in: {
      std::string cookie = settings_.site.cookie + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
      // A browser may not send a Secure cookie back over plain http, which would lose the session
      // at once, so the flag is added for https alone.
      if (settings_.site.scheme == "https") cookie += "; Secure";
      response.set_header("Set-Cookie", cookie);
      // 303 has the browser fetch /users with GET, after a posted form as well as after a token in
      // the address.
      response.status = 303;
      response.set_header("Location", "/users");
      return;
    }
    case Sessions::Login::wrongToken:
      SendHtml(response, 401,
               PageStart(PageFrame{"Log in", "login", "", ""}) + LoginForm("That is not this server's token.") +
                   PageEnd());
      return;
    case Sessions::Login::tooMany:
      // At least one second, so that a wait of 0 is not sent as leave to try again at once.
      response.set_header("Retry-After", std::to_string(std::max<std::int64_t>(retryAfter, 1)));
      SendHtml(response, 429,
               PageStart(PageFrame{"Log in", "login", "", ""}) +
                   LoginForm("Too many wrong tokens from your address: try again in a minute.") + PageEnd());
      return;
  }
}
