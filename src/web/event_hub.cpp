/*
 * Passes changes of the journal and the base's file on to waiting event streams. A watching thread
 * sleeps on inotify, turns what it hears into named events and publishes them to a hub, which
 * numbers them and keeps the latest in a bounded queue under one mutex. Each stream holds its own
 * place in the numbering and waits for what lies beyond it, so a slow stream holds up nobody. The
 * watch refers to its hub, which must therefore outlive it.
 */
#include "web/event_hub.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "journal/journal_trust.h"

// Numbers are given under the mutex, so the kept ids run without a gap; Wait relies on that to
// tell when events were dropped.
void EventHub::Publish(std::string name, std::string data) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(Event{++last_, std::move(name), std::move(data)});
    if (events_.size() > kKept) events_.pop_front();
  }
  woken_.notify_all();
}

// A wait that times out returns true with no events; only Stop makes it false.
bool EventHub::Wait(std::uint64_t& after, std::vector<Event>& events, int ms) {
  events.clear();
  std::unique_lock<std::mutex> hold(mutex_);
  woken_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return stopped_ || last_ > after; });
  if (stopped_) return false;
  if (!events_.empty() && events_.front().id > after + 1) events.push_back(Event{events_.front().id - 1, "journal", "{}"});
  for (const Event& event : events_) {
    if (event.id > after) events.push_back(event);
  }
  after = last_;
  return true;
}

std::uint64_t EventHub::last() {
  std::lock_guard<std::mutex> hold(mutex_);
  return last_;
}

bool EventHub::OpenStream() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stopped_ || streams_ >= kMostStreams) return false;
  ++streams_;
  return true;
}

// Call it once for each OpenStream that returned true: the count is unsigned, and one close too
// many would wrap it past the limit, refusing every later stream.
void EventHub::CloseStream() {
  std::lock_guard<std::mutex> hold(mutex_);
  --streams_;
}

std::size_t EventHub::streams() {
  std::lock_guard<std::mutex> hold(mutex_);
  return streams_;
}

void EventHub::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopped_ = true;
  }
  woken_.notify_all();
}

namespace {

void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  // "users" gives "." and "/users" gives "/", so that the directory is never an empty path.
  dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

BaseWatch::BaseWatch(const WebBase& base, EventHub& hub)
    : base_(base), hub_(hub), journalOf_(BaseJournalName(base.usersPath())) {
  SplitPath(base_.journalPath(), journalDir_, journalName_);
  SplitPath(base_.usersPath(), baseDir_, baseName_);
}

BaseWatch::~BaseWatch() {
  // The thread has to end before its descriptors are closed, as it polls both.
  Stop();
  if (inotify_ >= 0) ::close(inotify_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

bool BaseWatch::Start(std::string& error) {
  inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inotify_ < 0 || stopFd_ < 0) {
    error = std::string("cannot watch the journal: ") + std::strerror(errno);
    return false;
  }
  // The directories are watched, not the files: a watch on a file follows its inode, and would
  // miss a file made later or renamed into place.
  const std::uint32_t events = IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE;
  if (::inotify_add_watch(inotify_, journalDir_.c_str(), events) < 0 ||
      ::inotify_add_watch(inotify_, baseDir_.c_str(), events) < 0) {
    error = "cannot watch " + journalDir_ + " and " + baseDir_ + ": " + std::strerror(errno);
    return false;
  }
  // Only what is appended from now on is news.
  struct stat st {};
  if (::stat(base_.journalPath().c_str(), &st) == 0) {
    journalInode_ = st.st_ino;
    journalEnd_ = st.st_size;
    journalSeen_ = true;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void BaseWatch::Stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
  thread_.join();
}

void BaseWatch::Run() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    bool journal = false;
    bool base = false;
    // The queue is read until it is empty, so a burst of writes costs one look at the journal and
    // one base event.
    for (;;) {
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = event->len > 0 ? std::string(event->name) : std::string();
        if (name == journalName_) journal = true;
        if (name == baseName_ && (event->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE)) != 0) {
          base = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (journal) ReadJournal();
    if (base) hub_.Publish("base", "{}");
  }
}

// journalEnd_ is where the next look starts. If the journal cannot be opened it stays put, and a
// later look still tells those entries.
void BaseWatch::ReadJournal() {
  struct stat st {};
  if (::stat(base_.journalPath().c_str(), &st) != 0) return;
  if (!journalSeen_) {
    // The first journal, made since the watch began: what it holds is
    // news, however much was written before this look.
    journalSeen_ = true;
    journalInode_ = st.st_ino;
    journalEnd_ = 0;
    hub_.Publish("journal", "{}");
  } else if (st.st_ino != journalInode_ || st.st_size < journalEnd_) {
    // Made anew, or trimmed into a new file: what it holds is not news.
    journalInode_ = st.st_ino;
    // A journal trimmed from 9000 to 4000 bytes is taken as read up to 4000: the one journal event
    // stands for it all.
    journalEnd_ = st.st_size;
    hub_.Publish("journal", "{}");
    return;
  }
  if (st.st_size == journalEnd_) return;
  struct stat users {};
  const bool known = ::stat(base_.usersPath().c_str(), &users) == 0;
  const uid_t owner = known ? users.st_uid : static_cast<uid_t>(-1);
  const std::string file = known ? FileIdentity(users.st_dev, users.st_ino) : std::string();
  std::string error;
  std::unique_ptr<Journal> journal = OpenJournalToRead(base_.options(), owner, error);
  if (!journal) return;
  std::vector<nlohmann::json> changes;
  const JournalContents contents = journal->Read(
      [&](JournalEntry& entry) {
        if (EntryOfBase(entry, journalOf_, file)) {
          changes.push_back({{"record", entry.record}, {"entry", entry.id}, {"source", entry.source}});
        }
        return false;
      },
      journalEnd_);
  // The end comes from the read itself, since the file may have grown after the stat above.
  journalEnd_ = contents.end;
  for (const nlohmann::json& change : changes) hub_.Publish("change", change.dump());
}
