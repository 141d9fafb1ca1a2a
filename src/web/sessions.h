// Who may use the page: the login token (printed at the start, or read
// from a file), the sessions that logging in with it makes, each with the
// CSRF token its forms carry, and the limit on failed logins: after
// kFailuresAllowed failed logins within a minute from one address, every
// login from it is refused (the right token too) until that minute is over.
//
// Sessions are found by the SHA-256 of their id, and tokens compared in
// constant time, so that no answer's timing tells how much of a guess was
// right. Nothing here is kept on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The clock the limits go by, in milliseconds (tests set it).
using WebClock = std::function<std::int64_t()>;
// The steady clock of the machine.
WebClock SteadyClock();

class Sessions {
 public:
  static constexpr int kFailuresAllowed = 5;
  static constexpr std::int64_t kFailureWindowMs = 60 * 1000;
  static constexpr std::size_t kMostSessions = 64;              // the oldest unused goes first
  static constexpr std::int64_t kIdleMs = 24 * 60 * 60 * 1000;  // a session unused this long ends
  static constexpr std::size_t kMostAddresses = 4096;           // addresses whose failures are counted

  Sessions(std::string token, WebClock clock);

  enum class Login { in, wrongToken, tooMany };
  // A login from address with token: in (a new session: its id and CSRF
  // token set), a wrong token (counted), or too many failures (retryAfter:
  // the seconds until the minute is over).
  Login LogIn(std::string_view token, const std::string& address, std::string& id, std::string& csrf,
              std::int64_t& retryAfter);
  // The CSRF token of the session of that id, if there is one.
  std::optional<std::string> Find(std::string_view id);
  void LogOut(std::string_view id);

 private:
  struct Session {
    std::string csrf;
    std::int64_t lastMs = 0;
  };
  struct Failures {
    std::int64_t firstMs = 0;  // the first failure of the window
    int count = 0;
  };
  void Forget(std::int64_t now);

  const std::string token_;
  WebClock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Session> sessions_;  // by the SHA-256 of the id
  std::unordered_map<std::string, Failures> failures_;  // by address
};

// A token as a file gives it: the file must obey the journal's ownership
// and mode rules (see journal_trust.h) and, since it is a secret, be
// readable by its owner alone; its first line is the token, at least 32
// characters of printable ASCII without blanks. False with why set.
bool ReadTokenFile(const std::string& path, std::string& token, std::string& why);
