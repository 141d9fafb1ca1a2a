// The scan for the next or previous match: runs of records read without
// locks into one buffer, each record tested where it lies in the run; and
// the same over the records a sorted or filtered list shows, in its order.
#include <algorithm>
#include <cstdint>

#include "finder/finder_parts.h"
#include "state/module_state.h"
#include "host/services.h"
#include "records/record_match.h"
#include "records/user_record.h"

namespace {

// Large enough that a scan of a big base is a few thousand reads, small
// enough to stay out of the way in memory.
constexpr std::size_t kScanBufferSize = std::size_t{512} * 1024;
std::uint8_t scanBuffer[kScanBufferSize];
// A match as read under its lock.
UserRecord matchRead;

// The first run is small, so that a match a few records on costs a few
// records' reading whatever the size of the base; each run doubles.
constexpr std::int32_t kFirstRun = 16;
constexpr std::int64_t kProgressEveryMs = 100;

class Scan {
 public:
  Scan(const RecordTest& test, std::int32_t total, bool confirm)
      : test_(test), total_(total), confirm_(confirm), shownMs_(ClockMs()) {}

  // Forward over the records lo.. up to hi (inclusive; hi < 0: to the end
  // of the base, as it is when the scan gets there).
  void Forward(std::int32_t lo, std::int32_t hi) {
    std::int32_t pos = lo;
    while (Going() && (hi < 0 || pos <= hi)) {
      std::int32_t want = run_;
      if (hi >= 0) want = std::min<std::int32_t>(want, hi - pos + 1);
      const std::int32_t got = ReadRun(pos, want);
      if (got == 0) return;  // the end of the base
      if (got > 0) {
        for (std::int32_t k = 0; k < got && Going(); ++k) Test(pos + k, k);
        pos += got;
      } else {
        pos += OneByOne(pos, want, 1);
      }
      AfterRun();
    }
  }

  // Backward over the records from hi down to lo (inclusive).
  void Backward(std::int32_t lo, std::int32_t hi) {
    std::int32_t pos = hi;
    while (Going() && pos >= lo) {
      const std::int32_t want = std::min<std::int32_t>(run_, pos - lo + 1);
      const std::int32_t first = pos - want + 1;
      const std::int32_t got = ReadRun(first, want);
      if (got > 0) {
        // A base that has shrunk gives fewer than wanted: the records past
        // its end are not there to test.
        for (std::int32_t k = got - 1; k >= 0 && Going(); --k) Test(first + k, k);
        pos = first - 1;
      } else if (got == 0) {
        pos = first - 1;
      } else {
        OneByOne(first, want, -1);
        pos = first - 1;
      }
      AfterRun();
    }
  }

  // The records shown[k] for k from `from` on, `count` of them, stepping
  // by direction round the list: each read on its own (records next to
  // each other in the base in one run). found is the place in shown.
  void Shown(const std::vector<std::int32_t>& shown, std::int32_t from, std::int32_t count, int direction) {
    const auto size = static_cast<std::int32_t>(shown.size());
    std::int32_t done = 0;
    while (Going() && done < count) {
      const std::int32_t place = ((from + direction * done) % size + size) % size;
      // As many next in the list as are next in the base, up to a run.
      std::int32_t length = 1;
      const std::int32_t most = std::min(run_, count - done);
      while (length < most) {
        const std::int32_t next = ((place + direction * length) % size + size) % size;
        if (shown[static_cast<std::size_t>(next)] != shown[static_cast<std::size_t>(place)] + direction * length) break;
        ++length;
      }
      const std::int32_t record = shown[static_cast<std::size_t>(place)];
      const std::int32_t first = direction > 0 ? record : record - length + 1;
      const std::int32_t got = ReadRun(first, length);
      for (std::int32_t i = 0; i < length && Going(); ++i) {
        const std::int32_t k = direction > 0 ? i : length - 1 - i;
        if (got < 0 || k >= got) {
          // Unreadable, or no longer in the base.
          if (got < 0) ++result.passedOver;
          ++tested_;
          continue;
        }
        if (Test(first + k, k)) result.found = ((place + direction * i) % size + size) % size;
      }
      done += length;
      AfterRun();
    }
  }

  ScanResult result;

 private:
  bool Going() const { return result.found < 0 && !result.stopped; }

  std::int32_t ReadRun(std::int32_t first, std::int32_t want) {
    const std::size_t fit = kScanBufferSize / kUserRecordSize;
    const std::int32_t records =
        ReadUserRun(scanBuffer, kScanBufferSize, first, std::min<std::int32_t>(want, static_cast<std::int32_t>(fit)),
                    &stride_);
    return records;
  }

  // Whether record index (k in the run) is a match, read again under its
  // lock; found is set to it.
  bool Test(std::int32_t index, std::int32_t k) {
    ++tested_;
    if (!test_(scanBuffer + static_cast<std::size_t>(k) * stride_, index)) return false;
    if (!confirm_) return false;
    // The run took no locks: the match is read again under its lock, and
    // one that cannot be read so (another program holds it) is passed
    // over like any record the runs could not read.
    if (ReadUserAside(matchRead.Bytes(), index)) {
      result.found = index;
      return true;
    }
    ++result.passedOver;
    return false;
  }

  // A run that could not be read: its records one at a time, each that
  // cannot be read passed over. Gives the records gone through forward.
  std::int32_t OneByOne(std::int32_t first, std::int32_t want, int direction) {
    std::int32_t done = 0;
    for (std::int32_t i = 0; i < want && Going(); ++i) {
      const std::int32_t index = direction > 0 ? first + i : first + want - 1 - i;
      const std::int32_t got = ReadUserRun(scanBuffer, kScanBufferSize, index, 1, &stride_);
      if (got == 0) {
        if (direction > 0) break;
        continue;
      }
      if (got < 0) {
        ++result.passedOver;
        ++tested_;
      } else {
        Test(index, 0);
      }
      ++done;
    }
    return done > 0 ? done : want;
  }

  void AfterRun() {
    if (run_ < (1 << 20)) run_ *= 2;
    if (!Going()) return;
    const std::int64_t now = ClockMs();
    if (now - shownMs_ < kProgressEveryMs) return;
    shownMs_ = now;
    const std::int32_t count = userCount();
    const std::int64_t total = std::max<std::int64_t>(count > total_ ? count : total_, 1);
    ShowSearchProgress(static_cast<int>(std::min<std::int64_t>(99, tested_ * 100 / total)));
    if (KeyWaiting("\x1B") == 0x1B) result.stopped = true;
  }

  const RecordTest& test_;
  std::int32_t total_;
  bool confirm_;          // a match is read again under its lock, and ends the scan
  std::int64_t shownMs_;  // when the progress was last shown, or the scan began
  std::int64_t tested_ = 0;
  std::int32_t run_ = kFirstRun;
  std::size_t stride_ = kUserRecordSize;
};

}  // namespace

ScanResult ScanFor(std::int32_t from, int direction, const RecordTest& test) {
  const std::int32_t count = userCount();
  Scan scan(test, count, true);
  if (count <= 0) return scan.result;
  if (direction > 0) {
    scan.Forward(from + 1, -1);
    scan.Forward(0, from);
  } else {
    scan.Backward(0, from - 1);
    // Round from the end of the base as it is now, down to from itself.
    const std::int32_t now = userCount();
    scan.Backward(from, now - 1);
  }
  return scan.result;
}

ScanResult ScanForMatch(std::int32_t from, int direction) {
  const RecordMatcher matcher(findText);
  return ScanFor(from, direction, [&](const std::uint8_t* record, std::int32_t) { return matcher.Matches(record); });
}

ScanResult ScanShownFor(const std::vector<std::int32_t>& shown, std::int32_t from, int direction,
                        const RecordTest& test) {
  const auto size = static_cast<std::int32_t>(shown.size());
  Scan scan(test, size, true);
  if (size <= 0) return scan.result;
  scan.Shown(shown, from + direction, size, direction);
  return scan.result;
}

ScanResult PassOverBase(const RecordTest& visit) {
  Scan scan(visit, userCount(), false);
  scan.Forward(0, -1);
  return scan.result;
}
