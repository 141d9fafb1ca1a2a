// The users page's list: the records in the order asked for (number, name,
// alias, city or level, ascending; names compared as find compares them,
// ties by number), kept by a find text as `list --find` keeps them and by
// a condition, fifty to a page.
//
// An order or a selection is made by one reading of the base and kept for
// the next pages, until the base's file changes (its size or modification
// time, or another file in its place): then everything kept is made again
// when next asked for. The rows of a page are read afresh by the page
// itself, so what they show is never older than the page.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "web/web_base.h"

enum class ListSort { number, name, alias, city, level };
// The sort's name in the page's address, and back (false for none such).
const char* ListSortName(ListSort sort);
bool ListSortFromName(std::string_view name, ListSort& sort);

struct ListRequest {
  ListSort sort = ListSort::number;
  std::string find;   // UTF-8; empty: every record
  std::string where;  // a condition; empty: every record
  std::int64_t page = 1;
};

struct ListAnswer {
  std::vector<std::int32_t> indexes;  // the page's records, 0-based, in order
  std::int64_t matched = 0;           // the records kept
  std::int64_t page = 1;              // the page shown (the last one, for one past it)
  std::int64_t pages = 1;
  std::int32_t count = 0;             // the records in the base
};

class ListIndex {
 public:
  static constexpr std::int64_t kRowsPerPage = 50;
  // Selections kept at once (a find, a condition, or both, with their
  // orders).
  static constexpr std::size_t kSelectionsKept = 8;
  // A base of more records than this is read again for its orders and
  // selections beside the pages, which use what was read before until the
  // new reading is done (a second or so at a million records); a smaller
  // one is read again at once.
  static constexpr std::int32_t kReadAgainAtOnce = 100000;

  ListIndex(const WebBase& base, ConditionMaker conditions, std::int32_t readAgainAtOnce = kReadAgainAtOnce);
  ~ListIndex();
  ListIndex(const ListIndex&) = delete;
  ListIndex& operator=(const ListIndex&) = delete;

  // The page asked for; false with error set when the base cannot be read
  // or the find text or the condition is refused (refused set then).
  bool Page(const ListRequest& request, ListAnswer& answer, std::string& error, bool& refused);

 private:
  struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    bool operator==(const FileState& other) const;
  };
  // A sort's key of every record: the folded text, width bytes a record,
  // or the level.
  struct Keys {
    std::size_t width = 0;
    std::vector<std::uint8_t> text;
    std::vector<std::uint16_t> level;
  };
  struct Selection {
    std::string find;
    std::string where;
    std::vector<std::int32_t> matches;                 // in record order
    std::map<ListSort, std::vector<std::int32_t>> sorted;
  };
  // What the readings of the base made of one state of its file.
  struct Made {
    FileState state;
    std::int32_t count = 0;
    std::map<ListSort, Keys> keys;
    std::map<ListSort, std::vector<std::int32_t>> sorted;  // every record in the sort's order
    std::deque<Selection> selections;                     // the last used first
  };

  // The base's file as it is now; false with error set when it cannot be
  // looked at.
  bool Look(FileState& state, std::string& error) const;
  // Follows the file: made anew at once, or read again beside the pages.
  bool Follow(std::string& error);
  const Keys* KeysOf(Made& made, ListSort sort, std::string& error);
  const std::vector<std::int32_t>* SortedOf(Made& made, ListSort sort, std::string& error);
  Selection* SelectionOf(Made& made, const std::string& find, const std::string& where, std::string& error,
                         bool& refused);
  // The reading beside the pages: what made holds, made again.
  void ReadAgain();

  static bool MakeKeys(const WebBase& base, ListSort sort, Keys& keys, std::int32_t& count, std::string& error);
  static std::vector<std::int32_t> Order(std::vector<std::int32_t> indexes, ListSort sort, const Keys& keys);
  bool MakeSelection(const std::string& find, const std::string& where, Selection& selection, std::string& error,
                     bool& refused) const;

  const WebBase& base_;
  ConditionMaker conditions_;
  const std::int32_t readAgainAtOnce_;
  std::mutex mutex_;
  Made made_;
  bool reading_ = false;  // a reading beside the pages is under way
  std::thread reader_;
};
