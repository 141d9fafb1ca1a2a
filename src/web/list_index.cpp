/*
 * Answers pages of a list over the user base, narrowed by a search text or a condition and sorted
 * by a field, without reading the whole file for each page. Page holds mutex_ throughout: Follow
 * compares the file's state with the one in made_, then the record indexes come from orders and
 * selections made on first use and kept in made_. When a large base has changed, ReadAgain builds
 * a new Made on a background thread, mostly without the lock, and swaps it in whole, while pages
 * go on being answered from the old one.
 */
#include "web/list_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <numeric>

#include "records/cp437_text.h"
#include "records/field_codec.h"
#include "records/record_match.h"

namespace {

struct SortName {
  ListSort sort;
  const char* name;
};
// MakeKeys also passes these names to FindRecordField, so apart from number, which is never sorted
// by keys, each must stay the name of a record field.
constexpr SortName kSortNames[] = {
    {ListSort::number, "number"}, {ListSort::name, "name"},   {ListSort::alias, "alias"},
    {ListSort::city, "city"},     {ListSort::level, "level"},
};

}  // namespace

const char* ListSortName(ListSort sort) {
  for (const SortName& entry : kSortNames) {
    if (entry.sort == sort) return entry.name;
  }
  return "number";
}

// Matches the exact spelling; on an unknown name sort is left as it was.
bool ListSortFromName(std::string_view name, ListSort& sort) {
  for (const SortName& entry : kSortNames) {
    if (name == entry.name) {
      sort = entry.sort;
      return true;
    }
  }
  return false;
}

// Device and inode tell a file put in place of the old one, even with equal size and time; the
// nanoseconds tell rewrites within one second.
bool ListIndex::FileState::operator==(const FileState& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

ListIndex::ListIndex(const WebBase& base, ConditionMaker conditions, std::int32_t readAgainAtOnce)
    : base_(base), conditions_(std::move(conditions)), readAgainAtOnce_(readAgainAtOnce) {}

ListIndex::~ListIndex() {
  // The reader uses this object's members, and destroying a thread still joinable would end the
  // process.
  if (reader_.joinable()) reader_.join();
}

bool ListIndex::Look(FileState& state, std::string& error) const {
  struct stat st {};
  if (::stat(base_.usersPath().c_str(), &st) != 0) {
    error = "cannot look at the user base " + base_.usersPath() + ": " + std::strerror(errno);
    return false;
  }
  state = FileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return true;
}

// Brings made_ up to date or starts the work for it; the caller holds mutex_. True may still mean
// that the old made_ answers this page.
bool ListIndex::Follow(std::string& error) {
  FileState now;
  if (!Look(now, error)) return false;
  if (now == made_.state) return true;
  // Whole records only: a record half appended at the end is dropped by the division.
  const auto count = static_cast<std::int32_t>(std::min<off_t>(now.size / static_cast<off_t>(base_.recordSize()), INT32_MAX));
  const bool anything = !made_.sorted.empty() || !made_.selections.empty();
  // With nothing made yet, or a base this small, emptying made_ is enough: the page being answered
  // makes again what it needs, while its caller waits.
  if (!anything || count <= readAgainAtOnce_) {
    made_ = Made{};
    made_.state = now;
    made_.count = count;
    return true;
  }
  if (!reading_) {
    // A finished thread stays joinable, and assigning over it would end the process. The join
    // cannot deadlock on mutex_, since ReadAgain clears reading_ under that lock and takes it no
    // more.
    if (reader_.joinable()) reader_.join();
    reading_ = true;
    reader_ = std::thread([this] { ReadAgain(); });
  }
  return true;
}

// Reads the base once and keeps one key per record, at the record's index: a number for level,
// else a fixed-width text. On failure keys may be partly filled, so callers drop them.
bool ListIndex::MakeKeys(const WebBase& base, ListSort sort, Keys& keys, std::int32_t& count, std::string& error) {
  std::unique_ptr<RecordReader> reader = base.OpenReader(error);
  if (!reader) return false;
  count = reader->Count();
  const RecordField* field = FindRecordField(ListSortName(sort));
  const auto records = static_cast<std::size_t>(count);
  if (sort == ListSort::level) {
    keys.level.assign(records, 0);
  } else {
    keys.width = field->size;
    keys.text.assign(records * keys.width, 0);
  }
  for (std::int32_t index = 0; index < count; ++index) {
    const std::uint8_t* record = reader->Get(index, error);
    if (record == nullptr) return false;
    const std::uint8_t* value = record + field->offset;
    if (sort == ListSort::level) {
      // Low byte first: bytes 0x2C and 0x01 make 44 + 256 = 300.
      keys.level[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(value[0] | (value[1] << 8));
      continue;
    }
    std::uint8_t* key = keys.text.data() + static_cast<std::size_t>(index) * keys.width;
    // Stops at the first zero byte, so leftovers behind it do not count; the rest of the key stays
    // zero, which puts AB before ABC.
    for (std::size_t i = 0; i < keys.width && value[i] != 0; ++i) key[i] = FoldCase(value[i]);
  }
  return true;
}

std::vector<std::int32_t> ListIndex::Order(std::vector<std::int32_t> indexes, ListSort sort, const Keys& keys) {
  // The records the keys cover; max keeps the division from failing on a width of zero.
  const auto known = static_cast<std::int32_t>(sort == ListSort::level ? keys.level.size()
                                                                       : keys.text.size() / std::max<std::size_t>(keys.width, 1));
  // Records past those the keys were made of (the base grew meanwhile) go last.
  auto past = [&](std::int32_t index) { return index >= known; };
  if (sort == ListSort::level) {
    std::stable_sort(indexes.begin(), indexes.end(), [&](std::int32_t a, std::int32_t b) {
      // Two records past the keys count as equal here, and the stable sort keeps them, like equal
      // levels, in the order they came in.
      if (past(a) || past(b)) return !past(a) && past(b);
      return keys.level[static_cast<std::size_t>(a)] < keys.level[static_cast<std::size_t>(b)];
    });
    return indexes;
  }
  const std::uint8_t* text = keys.text.data();
  const std::size_t width = keys.width;
  std::sort(indexes.begin(), indexes.end(), [&](std::int32_t a, std::int32_t b) {
    if (past(a) || past(b)) return past(a) == past(b) ? a < b : past(b);
    const int order = std::memcmp(text + static_cast<std::size_t>(a) * width, text + static_cast<std::size_t>(b) * width,
                                  width);
    // Equal texts go by index, since std::sort keeps no order of its own and rows could otherwise
    // change pages between two sorts.
    return order != 0 ? order < 0 : a < b;
  });
  return indexes;
}

// Reads the whole base for the records that meet both find and where, an empty one setting no
// limit. refused is set when the request itself is at fault, and left alone when reading fails.
bool ListIndex::MakeSelection(const std::string& find, const std::string& where, Selection& selection,
                              std::string& error, bool& refused) const {
  std::string needle;
  if (!Utf8ToCp437(find, needle, error)) {
    error = "find: " + error;
    refused = true;
    return false;
  }
  RecordCondition condition;
  if (!where.empty() && (!conditions_ || !conditions_(where, condition, error))) {
    if (!conditions_) error = "conditions cannot be used here";
    refused = true;
    return false;
  }
  const RecordMatcher matcher(needle);
  std::unique_ptr<RecordReader> reader = base_.OpenReader(error);
  if (!reader) return false;
  selection.find = find;
  selection.where = where;
  for (std::int32_t index = 0; index < reader->Count(); ++index) {
    const std::uint8_t* record = reader->Get(index, error);
    if (record == nullptr) return false;
    if (!find.empty() && !matcher.Matches(record)) continue;
    if (condition && !condition(record, index)) continue;
    // Indexes are added in ascending order, so matches serves as the number sort as it stands.
    selection.matches.push_back(index);
  }
  return true;
}

// The keys cover every record, so the whole list and all selections share them, and each sort
// reads the base once per Made.
const ListIndex::Keys* ListIndex::KeysOf(Made& made, ListSort sort, std::string& error) {
  if (const auto found = made.keys.find(sort); found != made.keys.end()) return &found->second;
  Keys keys;
  std::int32_t count = 0;
  if (!MakeKeys(base_, sort, keys, count, error)) return nullptr;
  return &made.keys.emplace(sort, std::move(keys)).first->second;
}

const std::vector<std::int32_t>* ListIndex::SortedOf(Made& made, ListSort sort, std::string& error) {
  if (const auto found = made.sorted.find(sort); found != made.sorted.end()) return &found->second;
  const Keys* keys = KeysOf(made, sort, error);
  if (keys == nullptr) return nullptr;
  std::vector<std::int32_t> all(static_cast<std::size_t>(made.count));
  std::iota(all.begin(), all.end(), 0);
  return &made.sorted.emplace(sort, Order(std::move(all), sort, *keys)).first->second;
}

ListIndex::Selection* ListIndex::SelectionOf(Made& made, const std::string& find, const std::string& where,
                                             std::string& error, bool& refused) {
  for (auto it = made.selections.begin(); it != made.selections.end(); ++it) {
    if (it->find == find && it->where == where) {
      // A hit moves to the front, so the list runs from the latest used to the longest unused, and
      // pop_back below drops the latter.
      if (it != made.selections.begin()) {
        Selection kept = std::move(*it);
        made.selections.erase(it);
        made.selections.push_front(std::move(kept));
      }
      return &made.selections.front();
    }
  }
  Selection selection;
  if (!MakeSelection(find, where, selection, error, refused)) return nullptr;
  if (made.selections.size() >= kSelectionsKept) made.selections.pop_back();
  made.selections.push_front(std::move(selection));
  return &made.selections.front();
}

void ListIndex::ReadAgain() {
  Made again;
  std::vector<ListSort> sorts;
  std::vector<Selection> wanted;
  {
    // Only what to make is copied under the lock; the slow reading then runs without it, and pages
    // are not held up.
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& [sort, order] : made_.sorted) sorts.push_back(sort);
    for (const Selection& selection : made_.selections) {
      Selection one;
      one.find = selection.find;
      one.where = selection.where;
      // Leaves an empty order, as only the key is needed to tell which sorts to make again.
      for (const auto& [sort, order] : selection.sorted) one.sorted[sort];
      wanted.push_back(std::move(one));
    }
  }
  std::string error;
  bool refused = false;
  // The state is looked at before the reading, so that a change during it
  // makes the next page read again.
  bool done = Look(again.state, error);
  again.count =
      static_cast<std::int32_t>(std::min<off_t>(again.state.size / static_cast<off_t>(base_.recordSize()), INT32_MAX));
  for (const ListSort sort : sorts) done = done && SortedOf(again, sort, error) != nullptr;
  for (Selection& one : wanted) {
    Selection selection;
    if (!done || !MakeSelection(one.find, one.where, selection, error, refused)) {
      done = false;
      break;
    }
    for (auto& [sort, order] : one.sorted) {
      const Keys* keys = KeysOf(again, sort, error);
      if (keys == nullptr) {
        done = false;
        break;
      }
      selection.sorted[sort] = Order(selection.matches, sort, *keys);
    }
    // Added at the back, because wanted already runs from the latest used.
    again.selections.push_back(std::move(selection));
  }
  std::lock_guard<std::mutex> hold(mutex_);
  // All or nothing: after a failure the old made_ stays, its state still differs from the file's,
  // and the next page starts another reading. Selections first asked for during the reading are
  // lost in the swap and made again on demand.
  if (done) made_ = std::move(again);
  reading_ = false;
}

bool ListIndex::Page(const ListRequest& request, ListAnswer& answer, std::string& error, bool& refused) {
  refused = false;
  std::lock_guard<std::mutex> hold(mutex_);
  if (!Follow(error)) return false;
  // Stays null for the plain list by number, where a row's position is its record index and
  // nothing need be read or kept.
  const std::vector<std::int32_t>* order = nullptr;
  if (!request.find.empty() || !request.where.empty()) {
    Selection* selection = SelectionOf(made_, request.find, request.where, error, refused);
    if (selection == nullptr) return false;
    order = &selection->matches;
    if (request.sort != ListSort::number) {
      auto found = selection->sorted.find(request.sort);
      if (found == selection->sorted.end()) {
        const Keys* keys = KeysOf(made_, request.sort, error);
        if (keys == nullptr) return false;
        found = selection->sorted.emplace(request.sort, Order(selection->matches, request.sort, *keys)).first;
      }
      order = &found->second;
    }
  } else if (request.sort != ListSort::number) {
    order = SortedOf(made_, request.sort, error);
    if (order == nullptr) return false;
  }
  const std::int64_t matched = order != nullptr ? static_cast<std::int64_t>(order->size()) : made_.count;
  answer.count = made_.count;
  answer.matched = matched;
  // Rounds up, with one page even for no matches. Were kRowsPerPage 50, 101 matches would give 150
  // / 50 = 3 pages; a request for page 9 is clamped to 3, and first 100 and end 101 leave one row.
  answer.pages = std::max<std::int64_t>(1, (matched + kRowsPerPage - 1) / kRowsPerPage);
  answer.page = std::clamp<std::int64_t>(request.page, 1, answer.pages);
  const std::int64_t first = (answer.page - 1) * kRowsPerPage;
  const std::int64_t end = std::min(matched, first + kRowsPerPage);
  answer.indexes.clear();
  for (std::int64_t i = first; i < end; ++i) {
    answer.indexes.push_back(order != nullptr ? (*order)[static_cast<std::size_t>(i)] : static_cast<std::int32_t>(i));
  }
  return true;
}
