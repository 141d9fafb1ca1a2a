/*
 * Turns one shared login token into random session ids, and says for a given id whether its
 * session still lives. One mutex guards the session and failure tables, so that requests on
 * several threads can log in, look up and log out; the private Forget takes no lock and counts on
 * its caller holding it. ReadTokenFile stands apart from the class: it fetches a token from disk,
 * to be handed to the constructor.
 */
#include "web/sessions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <openssl/crypto.h>

#include "journal/journal_trust.h"
#include "os/paths.h"
#include "web/secrets.h"

WebClock SteadyClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

Sessions::Sessions(std::string token, WebClock clock) : token_(std::move(token)), clock_(std::move(clock)) {}

Sessions::Login Sessions::LogIn(std::string_view token, const std::string& address, std::string& id, std::string& csrf,
                                std::int64_t& retryAfter) {
  std::lock_guard<std::mutex> hold(mutex_);
  const std::int64_t now = clock_();
  Forget(now);
  auto failed = failures_.find(address);
  if (failed != failures_.end() && failed->second.count >= kFailuresAllowed) {
    // Rounded up to whole seconds, so that nobody is told to come back too early: with 59001 ms
    // left this gives 60, with 1 ms left it gives 1. Forget has just dropped the windows that are
    // over, so the result is at least 1.
    retryAfter = (failed->second.firstMs + kFailureWindowMs - now + 999) / 1000;
    return Login::tooMany;
  }
  if (!SameSecret(token, token_)) {
    if (failed == failures_.end()) {
      if (failures_.size() >= kMostAddresses) failures_.erase(failures_.begin());
      failed = failures_.emplace(address, Failures{now, 0}).first;
    }
    ++failed->second.count;
    return Login::wrongToken;
  }
  if (sessions_.size() >= kMostSessions) {
    const auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
      return a.second.lastMs < b.second.lastMs;
    });
    sessions_.erase(oldest);
  }
  id = RandomHex(16);
  csrf = RandomHex(16);
  // The table is keyed by the hash, while the plain id leaves through the out parameter; Find and
  // LogOut must hash what they are given to meet the same key.
  sessions_[Sha256(id)] = Session{csrf, now};
  return Login::in;
}

std::optional<std::string> Sessions::Find(std::string_view id) {
  if (id.empty()) return std::nullopt;
  std::lock_guard<std::mutex> hold(mutex_);
  const std::int64_t now = clock_();
  const auto found = sessions_.find(Sha256(id));
  if (found == sessions_.end()) return std::nullopt;
  // Idle sessions end when they are looked up, not by a timer. One that nobody asks for stays in
  // the table until LogIn needs its place.
  if (now - found->second.lastMs >= kIdleMs) {
    sessions_.erase(found);
    return std::nullopt;
  }
  found->second.lastMs = now;
  return found->second.csrf;
}

void Sessions::LogOut(std::string_view id) {
  std::lock_guard<std::mutex> hold(mutex_);
  sessions_.erase(Sha256(id));
}

void Sessions::Forget(std::int64_t now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    it = now - it->second.firstMs >= kFailureWindowMs ? failures_.erase(it) : std::next(it);
  }
}

bool ReadTokenFile(const std::string& path, std::string& token, std::string& why) {
  int fd = -1;
  do {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from hanging on a FIFO. The checks below go by this descriptor, so they judge the very
    // file that is read.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = "cannot open the token file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = "cannot look at the token file " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  const JournalDistrust distrust = JudgeJournalFile(SystemCalls::Posix(), st, DirectoryOf(path), JournalOwners{});
  if (distrust.any()) {
    why = "the token file " + path + " " + distrust.phrase;
    ::close(fd);
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = "the token file " + path + " can be read by its group or others (mode " + mode + "); make it 0600";
    ::close(fd);
    return false;
  }
  char buffer[4096];
  std::size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "cannot read the token file " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::string_view text(buffer, got);
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7F.
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
  if (!printable || text.size() < 32 || text.size() > 1024) {
    why = "the token file " + path + " does not start with a token: a line of at least 32 characters, printable " +
          "ASCII without blanks";
    OPENSSL_cleanse(buffer, sizeof buffer);
    return false;
  }
  token.assign(text);
  OPENSSL_cleanse(buffer, sizeof buffer);
  return true;
}
