// An entry's bytes against the record as it is now: the images of the
// record before and after the write, made from what the entry keeps, and
// where a write a crash may have cut got to.
#include <algorithm>
#include <bit>
#include <cstring>

#include "journal/journal.h"
#include "records/field_codec.h"
#include "records/user_record.h"

namespace {

// FNV-1a over little-endian 64-bit words, then the bytes left: a check
// against a crash's or a stray program's bytes, not against a forger (the
// journal's trust rules keep those out).
constexpr std::uint64_t kCheckPrime = 0x100000001b3ULL;

// The size goes into the start, so zero-filled buffers of different lengths do not all begin from
// the same value.
inline std::uint64_t CheckStart(std::size_t size) { return 0xcbf29ce484222325ULL ^ size; }

// The word is copied out because bytes need not be aligned, and swapped on a big-endian machine so
// that a check kept in an entry means the same everywhere.
inline std::uint64_t CheckWord(std::uint64_t hash, const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  hash = (hash ^ word) * kCheckPrime;
  // Multiplying carries changes only upwards; the shift brings the high bits back down to the low
  // ones.
  return hash ^ (hash >> 29);
}

}  // namespace

// Its result is compared with the checks entries keep, so changing any step here makes those
// entries fail in EntryImages. Of 20 bytes, two words are taken first and then four single bytes.
std::uint64_t RecordCheck(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t hash = CheckStart(size);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) hash = CheckWord(hash, bytes + i);
  for (; i < size; ++i) hash = (hash ^ bytes[i]) * kCheckPrime;
  return hash;
}

// Must give exactly what RecordCheck gives for each buffer, so a change to either loop belongs in
// both functions. Both buffers hold size bytes.
void RecordChecks(const std::uint8_t* a, const std::uint8_t* b, std::size_t size, std::uint64_t& checkA,
                  std::uint64_t& checkB) {
  // Two chains side by side, each waiting only on itself.
  std::uint64_t x = CheckStart(size);
  std::uint64_t y = x;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    x = CheckWord(x, a + i);
    y = CheckWord(y, b + i);
  }
  for (; i < size; ++i) {
    x = (x ^ a[i]) * kCheckPrime;
    y = (y ^ b[i]) * kCheckPrime;
  }
  checkA = x;
  checkB = y;
}

// Swapping with an empty vector gives the memory back, where clear would keep the capacity. The
// span's offset and length stay, so SpanFits then refuses the entry unless its span is empty.
void DropImages(JournalEntry& entry) {
  std::vector<std::uint8_t>().swap(entry.before);
  std::vector<std::uint8_t>().swap(entry.after);
  std::vector<std::uint8_t>().swap(entry.spanBefore);
  std::vector<std::uint8_t>().swap(entry.spanAfter);
}

std::vector<JournalChange> JournalChanges(const std::uint8_t* before, const std::uint8_t* after) {
  std::vector<JournalChange> changes;
  for (FieldChange& change : DescribeChanges(before, after)) {
    JournalChange c{std::move(change.field), std::move(change.before), std::move(change.after)};
    // A password's change is told by its field alone: neither value leaves this function.
    if (c.field == "password") {
      c.before.clear();
      c.after.clear();
      c.secret = true;
    }
    changes.push_back(std::move(c));
  }
  return changes;
}

bool SpanFits(const JournalEntry& entry, std::size_t recordSize) {
  // The offset is tested first so that the subtraction cannot wrap, and no sum is made that could
  // overflow. With 100-byte records, offset 90 and length 20 fail, since 20 is more than the 10
  // left.
  return entry.spanOffset <= recordSize && entry.spanLength <= recordSize - entry.spanOffset &&
         entry.spanBefore.size() == entry.spanLength && entry.spanAfter.size() == entry.spanLength;
}

// Use before and after only when this returns true: a failed check leaves rebuilt bytes in them.
bool EntryImages(const JournalEntry& entry, const std::uint8_t* record, std::size_t recordSize,
                 std::vector<std::uint8_t>& before, std::vector<std::uint8_t>& after, std::string& why) {
  if (!SpanFits(entry, recordSize)) {
    why = "does not fit this user base's records";
    return false;
  }
  const std::size_t spanEnd = entry.spanOffset + entry.spanLength;
  if (!entry.before.empty()) {
    // The version before kept both whole images.
    if (entry.before.size() != recordSize || entry.after.size() != recordSize) {
      why = "is of " + std::to_string(entry.before.size()) + "-byte records";
      return false;
    }
    // The record's bytes inside the span are not compared, since they may be old, new or a mix;
    // JudgeSpan tells which.
    for (std::size_t i = 0; i < recordSize; ++i) {
      if (i >= entry.spanOffset && i < spanEnd) continue;
      if (entry.before[i] != entry.after[i]) {
        why = "changes bytes outside its span";
        return false;
      }
      if (entry.before[i] != record[i]) {
        why = "does not hold the record's bytes outside its span";
        return false;
      }
    }
    before = entry.before;
    after = entry.after;
    return true;
  }
  // Both images start from the record as it is and have their span overwritten, so they come out
  // the same however far the write got.
  before.assign(record, record + recordSize);
  after = before;
  std::copy(entry.spanBefore.begin(), entry.spanBefore.end(), before.begin() + static_cast<long>(entry.spanOffset));
  std::copy(entry.spanAfter.begin(), entry.spanAfter.end(), after.begin() + static_cast<long>(entry.spanOffset));
  // The checks cover whole images, so a byte outside the span that has changed since shows up
  // here.
  if (RecordCheck(before.data(), recordSize) != entry.checkBefore ||
      RecordCheck(after.data(), recordSize) != entry.checkAfter) {
    why = "does not hold the record's bytes outside its span";
    return false;
  }
  return true;
}

bool EntryAgrees(const JournalEntry& entry, const std::uint8_t* record, std::size_t recordSize, std::string& why) {
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
  if (!EntryImages(entry, record, recordSize, before, after, why)) return false;
  // A shorter record is padded with zeros in both images alike.
  before.resize(std::max(recordSize, kUserRecordSize));
  after.resize(before.size());
  const std::vector<JournalChange> changes = JournalChanges(before.data(), after.data());
  // Given both ends, equal also fails when one list is longer; the order of the fields counts too.
  const bool same = std::equal(changes.begin(), changes.end(), entry.changes.begin(), entry.changes.end(),
                               [](const JournalChange& a, const JournalChange& b) {
                                 return a.field == b.field && a.secret == b.secret && a.before == b.before &&
                                        a.after == b.after;
                               });
  if (!same) {
    why = "does not agree with its list of changes";
    return false;
  }
  return true;
}

// With before 1 2 and after 3 4, a record holding 3 2 is cut, and one holding 3 9 is foreign.
SpanState JudgeSpan(const JournalEntry& entry, const std::uint8_t* record, std::size_t recordSize) {
  if (!SpanFits(entry, recordSize)) return SpanState::foreign;
  bool allAfter = true;
  bool allBefore = true;
  for (std::size_t k = 0; k < entry.spanLength; ++k) {
    const std::uint8_t byte = record[entry.spanOffset + k];
    const bool isAfter = byte == entry.spanAfter[k];
    const bool isBefore = byte == entry.spanBefore[k];
    if (!isAfter && !isBefore) return SpanState::foreign;
    allAfter = allAfter && isAfter;
    allBefore = allBefore && isBefore;
  }
  // Tested first, so an empty span, or one whose bytes are the same before and after, counts as
  // after.
  if (allAfter) return SpanState::after;
  if (allBefore) return SpanState::before;
  return SpanState::cut;
}
