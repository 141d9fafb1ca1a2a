// The live side of the pages: events for every page's event stream
// (Server-Sent Events), made by watching the journal and the user base
// with inotify. A write journalled by anyone (the editor on any node, a
// command, a page) is an event "change" naming the entry's record; a
// change of the base's file (journalled or not) is an event "base"; a
// journal made anew or trimmed is an event "journal".
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/web_base.h"

class EventHub {
 public:
  // Event streams open at once: one more is refused.
  static constexpr std::size_t kMostStreams = 64;
  // The events kept for streams that have not taken them yet.
  static constexpr std::size_t kKept = 256;

  struct Event {
    std::uint64_t id = 0;
    std::string name;
    std::string data;  // one line of JSON
  };

  void Publish(std::string name, std::string data);
  // The events after after (which moves past them), waiting at most ms for
  // one; false once the hub stops. When some of them are no longer kept,
  // an event "journal" stands for them first.
  bool Wait(std::uint64_t& after, std::vector<Event>& events, int ms);
  std::uint64_t last();
  // A stream opens (false: too many are open) and closes.
  bool OpenStream();
  void CloseStream();
  std::size_t streams();
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::deque<Event> events_;
  std::uint64_t last_ = 0;
  std::size_t streams_ = 0;
  bool stopped_ = false;
};

class BaseWatch {
 public:
  BaseWatch(const WebBase& base, EventHub& hub);
  ~BaseWatch();
  // Starts watching; false with error set when inotify cannot be had.
  bool Start(std::string& error);
  void Stop();

 private:
  void Run();
  // The entries appended since the last look, told as events.
  void ReadJournal();

  const WebBase& base_;
  EventHub& hub_;
  std::string journalDir_;
  std::string journalName_;
  std::string baseDir_;
  std::string baseName_;
  std::string journalOf_;  // the base as its journal names it
  int inotify_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
  ino_t journalInode_ = 0;
  off_t journalEnd_ = 0;
  bool journalSeen_ = false;  // there was a journal, at the start or since
};
