// The turnstile: a lock file beside the journal that only the base's
// writers can take. A writer kept out of the user base's locks raises its
// hand there (a read lock on its first byte), and a batch lets whoever has
// a hand raised in between two of its groups.
#pragma once

#include <cstdint>
#include <string>

#include "os/system_calls.h"

class Turnstile {
 public:
  // baseCalls take and look at its lock and bound the waits; journalCalls
  // open it, as they open the journal beside it.
  explicit Turnstile(SystemCalls& baseCalls) : baseCalls_(baseCalls) {}
  ~Turnstile();
  Turnstile(const Turnstile&) = delete;
  Turnstile& operator=(const Turnstile&) = delete;

  // The journal it stands beside (at journalPath, opened through
  // journalCalls), which the owner of the base may own too.
  void Place(const std::string& journalPath, SystemCalls& journalCalls, uid_t baseOwner);
  // Says (or stops saying) that this one waits for the user base's locks.
  void RaiseHand(bool raise);
  // Lets whoever waits for the locks have them first, within waitMs.
  void WaitForWaiters(std::int64_t waitMs);

 private:
  // Its descriptor, opened (and, if make, made) now when it is not open
  // yet; -1 when there is none that may be used.
  int Descriptor(bool make);
  void Close();

  SystemCalls& baseCalls_;
  SystemCalls* journalCalls_ = nullptr;  // nullptr until placed
  std::string path_;
  uid_t baseOwner_ = static_cast<uid_t>(-1);
  int fd_ = -1;  // once open
  bool handRaised_ = false;
};
