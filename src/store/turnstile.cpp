#include "store/turnstile.h"

#include <cerrno>

#include "journal/journal_trust.h"
#include "os/file_io.h"
#include "os/paths.h"

namespace {

// The turnstile's name beside the journal, and the byte of it whose lock
// says that a writer is waiting for the user base's locks.
constexpr const char* kTurnstileSuffix = ".lock";
constexpr off_t kTurnstileByte = 0;

struct flock TurnstileLock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kTurnstileByte;
  lock.l_len = 1;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

}  // namespace

Turnstile::~Turnstile() { Close(); }

void Turnstile::Close() {
  if (fd_ >= 0 && journalCalls_ != nullptr) journalCalls_->Close(fd_);
  fd_ = -1;
}

void Turnstile::Place(const std::string& journalPath, SystemCalls& journalCalls, uid_t baseOwner) {
  Close();
  path_ = journalPath + kTurnstileSuffix;
  journalCalls_ = &journalCalls;
  baseOwner_ = baseOwner;
}

int Turnstile::Descriptor(bool make) {
  // Made private, and trusted only as the journal is: a lock that anyone
  // who can read the base could take would let them hold every batch back.
  if (fd_ >= 0 || journalCalls_ == nullptr) return fd_;
  SystemCalls& calls = *journalCalls_;
  const std::string dir = DirectoryOf(path_);
  JournalOwners owners;
  owners.baseOwner = baseOwner_;
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
  int fd = OpenRetrying(calls, path_.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT && make && !JudgeJournalDirectory(calls, dir, owners).any()) {
    fd = calls.Open(path_.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) fd = calls.Open(path_.c_str(), kFlags, 0);  // another made it first
  }
  if (fd < 0) return -1;
  struct stat st {};
  if (calls.Fstat(fd, st) != 0 || JudgeJournalFile(calls, st, dir, owners).any()) {
    calls.Close(fd);
    return -1;
  }
  fd_ = fd;
  return fd;
}

void Turnstile::RaiseHand(bool raise) {
  if (raise == handRaised_) return;
  const int fd = Descriptor(raise);
  if (fd < 0) return;  // no turnstile to be had: the wait is only not said
  struct flock lock = TurnstileLock(raise ? F_RDLCK : F_UNLCK);
  int result = 0;
  while ((result = baseCalls_.SetLock(fd, lock)) != 0 && errno == EINTR) {
  }
  handRaised_ = raise && result == 0;
}

void Turnstile::WaitForWaiters(std::int64_t waitMs) {
  // Between two groups of a batch: whoever has been waiting for the locks
  // gets them before the next group takes them again, within the wait a
  // lock is given at most.
  const int fd = Descriptor(false);
  if (fd < 0) return;  // none made yet: nobody has waited
  const std::int64_t deadline = baseCalls_.NowMs() + waitMs;
  WaitWithBackOff(baseCalls_, deadline, [&] {
    struct flock lock = TurnstileLock(F_WRLCK);
    if (baseCalls_.GetLock(fd, lock) != 0 || lock.l_type == F_UNLCK) return 0;  // nobody waits, or cannot tell
    errno = EAGAIN;
    return -1;
  });
}
