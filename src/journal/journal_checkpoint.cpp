// The journal's checkpoint: a small file beside it that says where the
// entries that may lack an outcome begin, so that a start reads only the
// journal's end. Every entry before that offset has had its outcome
// appended, and so its record is whole and durable (its writer appends the
// outcome only once the record is written and flushed, or put back and
// flushed); it is moved on only past entries whose outcomes, as every
// reader takes them, it has seen. A checkpoint that is missing, damaged, not
// to be trusted (as the journal is judged, and of another owner than the
// journal's), not at the start of a line or past the journal's end, or not
// of this journal (moved away, trimmed, cut by a crash) counts for nothing:
// the start reads the whole journal once, and writes a new one.
#include "journal/journal_checkpoint.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "journal/journal_lines.h"
#include "journal/journal_trust.h"
#include "os/file_io.h"
#include "os/paths.h"

namespace {

constexpr std::size_t kTailBytes = 64;

std::uint64_t TextCheck(std::string_view text) {
  return RecordCheck(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string CheckpointText(const struct stat& journal, off_t offset, std::size_t line, std::uint64_t tail) {
  char text[160];
  std::snprintf(text, sizeof text, "tarvik-checkpoint 1 %" PRIu64 " %" PRIu64 " %" PRId64 " %zu %016" PRIx64,
                static_cast<std::uint64_t>(journal.st_dev), static_cast<std::uint64_t>(journal.st_ino),
                static_cast<std::int64_t>(offset), line, tail);
  std::string body = text;
  std::snprintf(text, sizeof text, " %016" PRIx64 "\n", TextCheck(body));
  return body + text;
}

}  // namespace

std::string JournalCheckpoint::Path() const { return file_.path() + ".checkpoint"; }

std::uint64_t JournalCheckpoint::TailCheck(off_t offset) {
  const off_t from = std::max<off_t>(0, offset - static_cast<off_t>(kTailBytes));
  std::vector<char> tail;
  const auto length = static_cast<std::size_t>(offset - from);
  if (!file_.ReadSpan(from, length, tail)) return 0;
  if (length > 0 && tail[length - 1] != '\n') return 0;  // not the start of a line
  return TextCheck(std::string_view(tail.data(), length)) | 1;  // never 0, which says "unreadable"
}

JournalFile::ScanStart JournalCheckpoint::Start() {
  SystemCalls& calls = file_.calls();
  const int fd = calls.Open(Path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0);
  if (fd < 0) return {};
  // Trusted as the journal is, and only of the journal's own owner: one that
  // could move the start past an entry could hide a cut write from it.
  struct stat st {};
  struct stat journal {};
  char text[200];
  ssize_t n = -1;
  if (calls.Fstat(fd, st) == 0 && file_.FileStatus(journal) && st.st_uid == journal.st_uid &&
      !JudgeJournalFile(calls, st, DirectoryOf(file_.path()), file_.owners()).any()) {
    do {
      n = calls.Pread(fd, text, sizeof text - 1, 0);
    } while (n < 0 && errno == EINTR);
  }
  calls.Close(fd);
  if (n <= 0) return {};
  text[n] = '\0';
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t offset = 0;
  std::size_t line = 0;
  std::uint64_t tail = 0;
  std::uint64_t self = 0;
  if (std::sscanf(text, "tarvik-checkpoint 1 %" SCNu64 " %" SCNu64 " %" SCNd64 " %zu %" SCNx64 " %" SCNx64, &device,
                  &inode, &offset, &line, &tail, &self) != 6) {
    return {};
  }
  if (offset < 0 || offset > journal.st_size) return {};
  if (CheckpointText(journal, offset, line, tail) != std::string_view(text, static_cast<std::size_t>(n))) return {};
  // Not the start of a line (0), another journal's, or this one rewritten
  // since.
  const std::uint64_t check = TailCheck(offset);
  if (check == 0 || check != tail) return {};
  return JournalFile::ScanStart{offset, line};
}

void JournalCheckpoint::Write() {
  if (!file_.writing() || !file_.Lock(LOCK_EX)) return;
  const JournalFile::ScanStart start = Start();
  // The entries since the checkpoint that have no outcome yet: the new
  // checkpoint stops at the first of them.
  struct Open {
    off_t offset;
    std::size_t line;
  };
  std::unordered_map<std::uint64_t, Open> waiting;
  std::vector<std::string> problems;
  std::string id;
  std::string word;
  const JournalFile::ScanEnd end = file_.ScanLines(
      start,
      [&](std::string_view text, std::size_t lineNumber, off_t offset) {
        bool isOutcome = false;
        if (!PeekLine(text, id, isOutcome, word)) return;
        const std::uint64_t key = EntryIdValue(id);
        // Only an outcome every reader takes for one settles its entry: the
        // start is moved past nothing the reads after it would find open.
        JournalOutcome outcome{};
        if (isOutcome && JournalOutcomeFromName(word, outcome)) {
          waiting.erase(key);
        } else if (!isOutcome) {
          waiting.emplace(key, Open{offset, lineNumber - 1});
        }
      },
      problems, nullptr, false);
  JournalFile::ScanStart next{end.wholeEnd, end.lastLine};
  for (const auto& [entry, open] : waiting) {
    if (open.offset < next.offset) next = JournalFile::ScanStart{open.offset, open.line};
  }
  struct stat journal {};
  if (file_.FileStatus(journal) && (next.offset != start.offset || start.offset == 0)) {
    Store(CheckpointText(journal, next.offset, next.line, TailCheck(next.offset)));
  }
  file_.Unlock();
}

void JournalCheckpoint::Store(const std::string& text) {
  // Written whole under another name and renamed over the old one: a
  // reader finds the old checkpoint or the new, never half of one.
  SystemCalls& calls = file_.calls();
  const std::string fresh = Path() + ".new";
  calls.Unlink(fresh.c_str());
  const int fd = calls.Open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return;
  // Of the journal's owner, as a start takes only such a checkpoint (root
  // writing the journal of the base's owner gives it to that owner).
  struct stat journal {};
  bool ok = file_.FileStatus(journal);
  if (ok && journal.st_uid != ::geteuid()) ok = calls.Fchown(fd, journal.st_uid) == 0;
  ok = ok && WriteAll(calls, fd, text);
  calls.Close(fd);
  if (!ok || calls.Rename(fresh.c_str(), Path().c_str()) != 0) calls.Unlink(fresh.c_str());
}
