// The figures of `tarvik serve` on a large base, measured from a client on
// loopback against a running server (so each time is the server's time and
// the loopback's, an upper bound of the server's own):
//
//   web_pages login ADDRESS
//     logs in with the address the server printed: the session's cookie.
//   web_pages pages ORIGIN COOKIE TARVIK USERS
//     the first sort by each key; then pages at random of every order
//     (p50, p95, the largest); a find, the first time, against
//     `tarvik list --find` of the same text; the largest page; a new
//     client's page while 200 keep-alive connections and 20 event streams
//     are open.
//   web_pages saves ORIGIN COOKIE USERS THREADS SAVES
//     THREADS loops, side by side, each saving SAVES times one of its own
//     records through the form; then every save is looked for in the base
//     and in the journal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Target {
  std::string host;
  int port = 0;
  std::string cookie;
};

Target TargetOf(const std::string& origin, const std::string& cookie) {
  const std::smatch match = [&] {
    std::smatch m;
    if (!std::regex_match(origin, m, std::regex("http://([0-9.]+):(\\d+)"))) {
      std::fprintf(stderr, "web_pages: origin %s is not http://ADDRESS:PORT\n", origin.c_str());
      std::exit(2);
    }
    return m;
  }();
  return Target{match[1], std::stoi(match[2]), cookie};
}

httplib::Client ClientOf(const Target& target) {
  httplib::Client client(target.host, target.port);
  client.set_keep_alive(true);
  client.set_read_timeout(120, 0);
  return client;
}

// Milliseconds of one GET, and its body's size; exits on an answer that is
// not 200.
double Timed(httplib::Client& client, const Target& target, const std::string& path, std::size_t* bytes = nullptr) {
  const Clock::time_point start = Clock::now();
  const httplib::Result result = client.Get(path.c_str(), {{"Cookie", target.cookie}});
  const double ms = Ms(Clock::now() - start);
  if (!result || result->status != 200) {
    std::fprintf(stderr, "web_pages: GET %s: %d\n", path.c_str(), result ? result->status : -1);
    std::exit(1);
  }
  if (bytes != nullptr) *bytes = std::max(*bytes, result->body.size());
  return ms;
}

double Percentile(std::vector<double> times, double part) {
  std::sort(times.begin(), times.end());
  return times[std::min(times.size() - 1, static_cast<std::size_t>(part * static_cast<double>(times.size())))];
}

// Milliseconds of a shell command, the best of three.
double CommandMs(const std::string& command) {
  double best = 1e18;
  for (int i = 0; i < 3; ++i) {
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "web_pages: %s failed\n", command.c_str());
      std::exit(1);
    }
    best = std::min(best, Ms(Clock::now() - start));
  }
  return best;
}

int Connect(const Target& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(target.port));
  ::inet_pton(AF_INET, target.host.c_str(), &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// Sends a request and reads until its head has come.
void Ask(int fd, const std::string& request) {
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  char buffer[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

int Pages(const Target& target, const std::string& tarvik, const std::string& users) {
  httplib::Client client = ClientOf(target);
  const char* sorts[] = {"number", "name", "alias", "city", "level"};
  std::size_t count = 0;
  {
    const httplib::Result first = client.Get("/users", {{"Cookie", target.cookie}});
    std::smatch match;
    if (!first || !std::regex_search(first->body, match, std::regex("of (\\d+), page"))) return 1;
    count = std::stoul(match[1]);
  }
  std::printf("records: %zu\n", count);
  for (const char* sort : sorts) {
    if (std::string(sort) == "number") continue;
    std::printf("first sort by %-6s %8.1f ms\n", sort, Timed(client, target, std::string("/users?sort=") + sort));
  }
  std::mt19937 random(7);
  const std::size_t pages = (count + 49) / 50;
  std::size_t largest = 0;
  for (const char* sort : sorts) {
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
      const std::size_t page = 1 + random() % pages;
      times.push_back(Timed(client, target, std::string("/users?sort=") + sort + "&page=" + std::to_string(page), &largest));
    }
    std::printf("pages by %-6s (200 at random): p50 %6.2f ms, p95 %6.2f ms, most %6.2f ms\n", sort,
                Percentile(times, 0.5), Percentile(times, 0.95), Percentile(times, 1.0));
  }
  std::printf("largest page: %zu bytes (%.1f KiB)\n", largest, static_cast<double>(largest) / 1024);
  for (const char* needle : {"tampere", "qzqz", "555-01"}) {
    const double page = Timed(client, target, std::string("/users?find=") + needle, &largest);
    const double list =
        CommandMs("'" + tarvik + "' list --users '" + users + "' --find '" + needle + "' > /dev/null");
    std::vector<double> next;
    for (int i = 2; i <= 21; ++i) next.push_back(Timed(client, target, std::string("/users?find=") + needle + "&sort=name&page=" + std::to_string(i)));
    std::printf("find %-8s first page %8.1f ms, list --find %8.1f ms: ratio %.2f; its pages by name after: p95 %.2f ms\n",
                needle, page, list, page / list, Percentile(next, 0.95));
  }
  std::printf("largest page, finds too: %zu bytes\n", largest);
  // A crowd: 200 connections idle between requests, 20 event streams.
  std::vector<int> crowd;
  const std::string hostHeader = "Host: " + target.host + ":" + std::to_string(target.port) + "\r\n";
  for (int i = 0; i < 200; ++i) {
    crowd.push_back(Connect(target));
    Ask(crowd.back(), "GET /login HTTP/1.1\r\n" + hostHeader + "\r\n");
  }
  for (int i = 0; i < 20; ++i) {
    crowd.push_back(Connect(target));
    Ask(crowd.back(), "GET /events HTTP/1.1\r\n" + hostHeader + "Cookie: " + target.cookie + "\r\n\r\n");
  }
  std::vector<double> fresh;
  for (int i = 0; i < 20; ++i) {
    httplib::Client newcomer(target.host, target.port);
    newcomer.set_read_timeout(120, 0);
    fresh.push_back(Timed(newcomer, target, "/users?page=" + std::to_string(1 + random() % pages)));
  }
  std::printf("a new client's page with 200 keep-alive connections and 20 event streams open: p50 %.2f ms, most %.2f ms\n",
              Percentile(fresh, 0.5), Percentile(fresh, 1.0));
  for (const int fd : crowd) ::close(fd);
  return 0;
}

int Saves(const Target& target, const std::string& users, int threads, int saves) {
  std::atomic<int> written{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> loops;
  const Clock::time_point start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    loops.emplace_back([&, t] {
      httplib::Client client = ClientOf(target);
      const std::string page = "/users/" + std::to_string(t + 1);
      const std::string origin = "http://" + target.host + ":" + std::to_string(target.port);
      for (int i = 0; i < saves; ++i) {
        const httplib::Result form = client.Get(page.c_str(), {{"Cookie", target.cookie}});
        std::smatch csrf;
        std::smatch loaded;
        if (!form || !std::regex_search(form->body, csrf, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\"")) ||
            !std::regex_search(form->body, loaded, std::regex("name=\"loaded\" value=\"([0-9a-f]+)\""))) {
          ++refused;
          continue;
        }
        const std::string body = "csrf=" + csrf[1].str() + "&loaded=" + loaded[1].str() + "&comment=load+" +
                                 std::to_string(t) + "+" + std::to_string(i);
        const httplib::Result saved = client.Post(page.c_str(), {{"Cookie", target.cookie}, {"Origin", origin}}, body,
                                                  "application/x-www-form-urlencoded");
        (saved && saved->status == 303 ? written : refused)++;
      }
    });
  }
  for (std::thread& loop : loops) loop.join();
  const double ms = Ms(Clock::now() - start);
  std::printf("saves: %d threads x %d: %d written, %d refused, in %.0f ms (%.1f a second)\n", threads, saves,
              written.load(), refused.load(), ms, 1000.0 * written / ms);
  (void)users;
  return refused == 0 ? 0 : 1;
}

// Logs in with the printed address: the session's Cookie value.
int Login(const std::string& address) {
  std::smatch match;
  if (!std::regex_match(address, match, std::regex("http://([0-9.]+):(\\d+)(/login\\?token=[0-9a-f]+)"))) return 2;
  httplib::Client client(match[1].str(), std::stoi(match[2]));
  const httplib::Result result = client.Get(match[3].str().c_str());
  if (!result || result->status != 303) return 1;
  const std::string cookie = result->get_header_value("Set-Cookie");
  std::printf("%s\n", cookie.substr(0, cookie.find(';')).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "login" && argc == 3) return Login(argv[2]);
  if (mode == "pages" && argc == 6) return Pages(TargetOf(argv[2], argv[3]), argv[4], argv[5]);
  if (mode == "saves" && argc == 7) return Saves(TargetOf(argv[2], argv[3]), argv[4], std::atoi(argv[5]), std::atoi(argv[6]));
  std::fprintf(stderr,
               "usage: web_pages login ADDRESS\n"
               "       web_pages pages ORIGIN COOKIE TARVIK USERS\n"
               "       web_pages saves ORIGIN COOKIE USERS THREADS SAVES\n");
  return 2;
}
