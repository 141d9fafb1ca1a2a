// Helpers of the web page's tests: a server of `tarvik serve` run in the
// test on a user base of its own (on a free port, with the clock of its
// limits in the test's hands), logged in to through cpp-httplib's client
// as a browser would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <httplib.h>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/demo_base.h"
#include "journal_support.h"
#include "test_host.h"
#include "web/http_server.h"
#include "web/web_app.h"

inline const std::string kWebToken = "0123456789abcdef0123456789abcdef";

// The demo base's forty callers, then generated ones up to count.
inline std::vector<UserRecord> WebRecords(std::size_t count = 40) {
  std::vector<UserRecord> records = DemoUserBase();
  records.resize(std::min(records.size(), count));
  for (std::size_t i = records.size(); i < count; ++i) records.push_back(GeneratedCaller(i));
  return records;
}

inline void SetText(UserRecord& record, const char* field, const std::string& bytes) {
  const RecordField& f = *FindRecordField(field);
  std::memset(record.Bytes() + f.offset, 0, f.size);
  std::memcpy(record.Bytes() + f.offset, bytes.data(), std::min(bytes.size(), f.size - 1));
}

class WebRun {
 public:
  explicit WebRun(const std::vector<UserRecord>& records = WebRecords(), HttpLimits limits = {},
                  SSL_CTX* tls = nullptr)
      : users(dir.path() + "users.bin") {
    WriteFileBytes(users, UserBaseBytes(records));
    WebSettings settings;
    settings.base.users = users;
    settings.base.systemDir = dir.path();
    settings.token = kWebToken;
    settings.clock = [this] { return nowMs.load(); };
    server = std::make_unique<HttpServer>(limits, tls);
    std::string error;
    port = server->Bind("127.0.0.1", 0, error);
    if (port < 0) throw std::runtime_error(error);
    host = "127.0.0.1:" + std::to_string(port);
    origin = std::string(tls != nullptr ? "https://" : "http://") + host;
    settings.site.scheme = tls != nullptr ? "https" : "http";
    settings.site.hosts = {host, "localhost:" + std::to_string(port)};
    settings.site.cookie = "tarvik_" + std::to_string(port);
    app = std::make_unique<WebApp>(settings);
    app->Attach(*server);
    watch = std::make_unique<BaseWatch>(app->base(), app->hub());
    if (!watch->Start(error)) throw std::runtime_error(error);
    thread = std::thread([this] { server->Run(); });
    while (!server->is_running()) std::this_thread::yield();
  }

  ~WebRun() {
    app->hub().Stop();
    server->Stop();
    thread.join();
    watch->Stop();
  }

  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    return client;
  }

  // Logs in with the token: the Cookie header of the session.
  std::string LogIn() {
    httplib::Client client = Client();
    const httplib::Result result = client.Get(("/login?token=" + kWebToken).c_str());
    if (!result || result->status != 303) throw std::runtime_error("no login");
    const std::string cookie = result->get_header_value("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }

  // The headers a page of this server sends with a form.
  httplib::Headers FormHeaders(const std::string& cookie) const {
    return {{"Cookie", cookie}, {"Origin", origin}};
  }

  // The CSRF token the pages give the session.
  std::string Csrf(const std::string& cookie) {
    const httplib::Result page = Client().Get("/users", {{"Cookie", cookie}});
    std::smatch match;
    const std::string body = page ? page->body : std::string();
    if (!std::regex_search(body, match, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\""))) {
      throw std::runtime_error("no CSRF token");
    }
    return match[1];
  }

  TempDir dir;
  std::string users;
  std::atomic<std::int64_t> nowMs{1'000'000};
  std::unique_ptr<HttpServer> server;
  std::unique_ptr<WebApp> app;
  std::unique_ptr<BaseWatch> watch;
  std::thread thread;
  int port = 0;
  std::string host;
  std::string origin;
};

// name=value&... with each part percent-encoded.
inline std::string FormBody(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string body;
  for (const auto& [name, value] : pairs) {
    body += (body.empty() ? "" : "&") + httplib::detail::encode_query_param(name) + "=" +
            httplib::detail::encode_query_param(value);
  }
  return body;
}

// The name=value pairs a page's form holds as the browser would send them
// unchanged: text inputs, selected options, ticked checkboxes, hidden inputs.
inline std::vector<std::pair<std::string, std::string>> FormPairs(const std::string& html) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto unescape = [](std::string text) {
    const std::pair<const char*, const char*> refs[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
                                                        {"&amp;", "&"}};
    for (const auto& [from, to] : refs) {
      for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += std::strlen(to)) {
        text.replace(at, std::strlen(from), to);
      }
    }
    return text;
  };
  const std::regex input("<input([^>]*)>");
  const std::regex attribute("(\\w+)=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), input); it != std::sregex_iterator(); ++it) {
    const std::string attributes = (*it)[1];
    std::map<std::string, std::string> found;
    for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute); a != std::sregex_iterator(); ++a) {
      found[(*a)[1]] = unescape((*a)[2]);
    }
    const bool checked = attributes.find(" checked") != std::string::npos;
    if (found["type"] == "checkbox" && !checked) continue;
    if (found.count("name") == 0) continue;
    pairs.emplace_back(found["name"], found["value"]);
  }
  const std::regex select("<select[^>]*name=\"(\\w+)\"[^>]*>(.*?)</select>");
  const std::regex selected("<option value=\"([^\"]*)\" selected>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), select); it != std::sregex_iterator(); ++it) {
    const std::string options = (*it)[2];
    std::smatch match;
    if (std::regex_search(options, match, selected)) pairs.emplace_back((*it)[1], unescape(match[1]));
  }
  return pairs;
}
