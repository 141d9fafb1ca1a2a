#include "web/list_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

bool ListSortFromName(std::string_view name, ListSort& sort) {
  for (const SortName& entry : kSortNames) {
    if (name == entry.name) {
      sort = entry.sort;
      return true;
    }
  }
  return false;
}

bool ListIndex::FileState::operator==(const FileState& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

ListIndex::ListIndex(const WebBase& base, ConditionMaker conditions) : base_(base), conditions_(std::move(conditions)) {}

bool ListIndex::Follow(std::string& error) {
  struct stat st {};
  if (::stat(base_.usersPath().c_str(), &st) != 0) {
    error = "cannot look at the user base " + base_.usersPath() + ": " + std::strerror(errno);
    return false;
  }
  FileState now{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  if (now == state_) return true;
  state_ = now;
  count_ = static_cast<std::int32_t>(std::min<off_t>(st.st_size / static_cast<off_t>(base_.recordSize()), INT32_MAX));
  keys_.clear();
  sorted_.clear();
  selections_.clear();
  return true;
}

const ListIndex::Keys* ListIndex::KeysOf(ListSort sort, std::string& error) {
  if (const auto found = keys_.find(sort); found != keys_.end()) return &found->second;
  std::unique_ptr<RecordReader> reader = base_.OpenReader(error);
  if (!reader) return nullptr;
  count_ = reader->Count();
  Keys keys;
  const RecordField* field = FindRecordField(ListSortName(sort));
  const auto count = static_cast<std::size_t>(count_);
  if (sort == ListSort::level) {
    keys.level.resize(count);
  } else {
    keys.width = field->size;
    keys.text.assign(count * keys.width, 0);
  }
  for (std::int32_t index = 0; index < count_; ++index) {
    const std::uint8_t* record = reader->Get(index, error);
    if (record == nullptr) return nullptr;
    const std::uint8_t* value = record + field->offset;
    if (sort == ListSort::level) {
      keys.level[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(value[0] | (value[1] << 8));
      continue;
    }
    std::uint8_t* key = keys.text.data() + static_cast<std::size_t>(index) * keys.width;
    for (std::size_t i = 0; i < keys.width && value[i] != 0; ++i) key[i] = FoldCase(value[i]);
  }
  return &keys_.emplace(sort, std::move(keys)).first->second;
}

void ListIndex::SortIndexes(std::vector<std::int32_t>& indexes, ListSort sort, const Keys& keys) const {
  if (sort == ListSort::level) {
    std::stable_sort(indexes.begin(), indexes.end(), [&](std::int32_t a, std::int32_t b) {
      return keys.level[static_cast<std::size_t>(a)] < keys.level[static_cast<std::size_t>(b)];
    });
    return;
  }
  const std::uint8_t* text = keys.text.data();
  const std::size_t width = keys.width;
  std::sort(indexes.begin(), indexes.end(), [&](std::int32_t a, std::int32_t b) {
    const int order = std::memcmp(text + static_cast<std::size_t>(a) * width, text + static_cast<std::size_t>(b) * width,
                                  width);
    return order != 0 ? order < 0 : a < b;
  });
}

const std::vector<std::int32_t>* ListIndex::Sorted(ListSort sort, std::string& error) {
  if (const auto found = sorted_.find(sort); found != sorted_.end()) return &found->second;
  const Keys* keys = KeysOf(sort, error);
  if (keys == nullptr) return nullptr;
  std::vector<std::int32_t> order(static_cast<std::size_t>(count_));
  std::iota(order.begin(), order.end(), 0);
  SortIndexes(order, sort, *keys);
  return &sorted_.emplace(sort, std::move(order)).first->second;
}

ListIndex::Selection* ListIndex::Select(const std::string& find, const std::string& where, std::string& error,
                                        bool& refused) {
  for (auto it = selections_.begin(); it != selections_.end(); ++it) {
    if (it->find == find && it->where == where) {
      if (it != selections_.begin()) {
        Selection kept = std::move(*it);
        selections_.erase(it);
        selections_.push_front(std::move(kept));
      }
      return &selections_.front();
    }
  }
  std::string needle;
  if (!Utf8ToCp437(find, needle, error)) {
    error = "find: " + error;
    refused = true;
    return nullptr;
  }
  RecordCondition condition;
  if (!where.empty()) {
    if (!conditions_ || !conditions_(where, condition, error)) {
      if (!conditions_) error = "conditions cannot be used here";
      refused = true;
      return nullptr;
    }
  }
  const RecordMatcher matcher(needle);
  std::unique_ptr<RecordReader> reader = base_.OpenReader(error);
  if (!reader) return nullptr;
  Selection selection;
  selection.find = find;
  selection.where = where;
  for (std::int32_t index = 0; index < reader->Count(); ++index) {
    const std::uint8_t* record = reader->Get(index, error);
    if (record == nullptr) return nullptr;
    if (!find.empty() && !matcher.Matches(record)) continue;
    if (condition && !condition(record, index)) continue;
    selection.matches.push_back(index);
  }
  if (selections_.size() >= kSelectionsKept) selections_.pop_back();
  selections_.push_front(std::move(selection));
  return &selections_.front();
}

bool ListIndex::Page(const ListRequest& request, ListAnswer& answer, std::string& error, bool& refused) {
  refused = false;
  std::lock_guard<std::mutex> hold(mutex_);
  if (!Follow(error)) return false;
  const std::vector<std::int32_t>* order = nullptr;
  std::int64_t matched = count_;
  if (!request.find.empty() || !request.where.empty()) {
    Selection* selection = Select(request.find, request.where, error, refused);
    if (selection == nullptr) return false;
    if (request.sort != ListSort::number) {
      auto found = selection->sorted.find(request.sort);
      if (found == selection->sorted.end()) {
        const Keys* keys = KeysOf(request.sort, error);
        if (keys == nullptr) return false;
        std::vector<std::int32_t> sorted = selection->matches;
        SortIndexes(sorted, request.sort, *keys);
        found = selection->sorted.emplace(request.sort, std::move(sorted)).first;
      }
      order = &found->second;
    } else {
      order = &selection->matches;
    }
    matched = static_cast<std::int64_t>(order->size());
  } else if (request.sort != ListSort::number) {
    order = Sorted(request.sort, error);
    if (order == nullptr) return false;
    matched = static_cast<std::int64_t>(order->size());
  }
  answer.count = count_;
  answer.matched = matched;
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
