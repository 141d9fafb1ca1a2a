#include "finder/user_list.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "finder/finder_parts.h"
#include "state/module_state.h"
#include "host/services.h"
#include "query/condition.h"
#include "records/cp437_text.h"
#include "records/shown_text.h"
#include "records/user_record.h"
#include "screens/text_codes.h"

namespace {

// Rows 3 to 21, between the header and the bottom frame.
constexpr int kLines = 19;
constexpr KeyHint kListHints[] = {
    {"<\xC4\xD9", "Show"}, {"/", "Find"}, {"N", "Next"}, {"P", "Prev"}, {"Esc", "Back"}, {"?", "Help"},
};
// The browse keys, which the host also takes from the cursor keys; F1
// comes as '?'.
constexpr char kListWaitKeys[] = "+-123789/nNpPsSfF?\x1B\x0D";
// How long a condition typed for the filter may be: "Where: " and the
// text within row 23.
constexpr int kFilterLength = 70;

// The orders S steps through, round to the first; the title's words for
// each.
enum class Order { number, name, level, city };
constexpr const char* kOrderWords[] = {"", " by name", " by level", " by city"};

// The records of one page, as one run reads them.
std::uint8_t pageBuffer[kLines * kUserRecordSize];

enum class Line { none, shown, unreadable };

struct Page {
  Line lines[kLines];
  UserRecord records[kLines];
  std::int32_t numbers[kLines];  // the record (0-based) of each line
};

// What the list shows: every record by its number, or the records a
// filter keeps in an order, as they were when the order or the filter was
// set.
struct Shown {
  Order order = Order::number;
  std::optional<Condition> filter;
  char filterText[kFilterLength + 1] = "";  // as typed, code page 437
  std::vector<std::int32_t> records;        // unless whole

  bool Whole() const { return order == Order::number && !filter; }
  std::int32_t Count(std::int32_t baseCount) const {
    return Whole() ? baseCount : static_cast<std::int32_t>(records.size());
  }
  std::int32_t RecordAt(std::int32_t place) const {
    return Whole() ? place : records[static_cast<std::size_t>(place)];
  }
  // The place of record index, or -1 when it is not shown.
  std::int32_t PlaceOf(std::int32_t index) const {
    if (Whole()) return index;
    const auto at = std::find(records.begin(), records.end(), index);
    return at == records.end() ? -1 : static_cast<std::int32_t>(at - records.begin());
  }
};

void CopyRecord(UserRecord& record, const std::uint8_t* bytes, std::size_t stride) {
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.Bytes(), bytes, std::min(stride, sizeof record));
}

// Reads records first.. (count of them, those the base holds) into the
// lines from line on, one run, each on its own when the run cannot be read.
void ReadLines(Page& page, int line, std::int32_t first, std::int32_t count) {
  std::size_t stride = kUserRecordSize;
  const std::int32_t got = ReadUserRun(pageBuffer, sizeof pageBuffer, first, count, &stride);
  if (got >= 0) {
    for (std::int32_t k = 0; k < got && k < count; ++k) {
      CopyRecord(page.records[line + k], pageBuffer + static_cast<std::size_t>(k) * stride, stride);
      page.lines[line + k] = Line::shown;
    }
    return;
  }
  // One of them cannot be read: each on its own.
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t one = ReadUserRun(pageBuffer, sizeof pageBuffer, first + k, 1, &stride);
    if (one == 0) break;
    if (one < 0) {
      page.lines[line + k] = Line::unreadable;
    } else {
      CopyRecord(page.records[line + k], pageBuffer, stride);
      page.lines[line + k] = Line::shown;
    }
  }
}

// Reads the records of the places top.. of the page: those the list and
// the base hold, and which of them could not be read. Records next to
// each other in the base are read in one run: a whole list's page is one.
void ReadPage(Page& page, const Shown& shown, std::int32_t top, std::int32_t count) {
  for (Line& line : page.lines) line = Line::none;
  int line = 0;
  while (line < kLines && top + line < count) {
    const std::int32_t first = shown.RecordAt(top + line);
    int length = 1;
    while (line + length < kLines && top + line + length < count &&
           shown.RecordAt(top + line + length) == first + length) {
      ++length;
    }
    for (int k = 0; k < length; ++k) page.numbers[line + k] = first + k;
    ReadLines(page, line, first, length);
    line += length;
  }
}

bool Deleted(const UserRecord& record) { return (record.setupFlags.Get() & 1U) != 0; }

// Row 1: the frame with the title in it, "User List", the order when it
// is not by number and the filter when there is one, cut to fit.
void DrawTitle(const Shown& shown) {
  if (shown.Whole()) {
    Print(C4 CLEAR_SCREEN FRAME_TOP_LEFT "%.*s " C7 "User List" C4 " %.*s" FRAME_TOP_RIGHT "\n", 31, kFrameRule, 35,
          kFrameRule);
    return;
  }
  char filter[kFilterLength + 1];
  CopyShownText(filter, shown.filterText, kFilterLength);
  char title[128];
  FormatText(title, sizeof title, "User List%s%s%s", kOrderWords[static_cast<int>(shown.order)],
             shown.filter ? " where " : "", shown.filter ? filter : "");
  // The frame's 77 columns: the title where "User List" stands alone, or
  // further left as it grows, with a rule of one at least either side of
  // it and its blanks.
  constexpr int kMost = 77 - 4;
  int width = static_cast<int>(std::strlen(title));
  if (width > kMost) {
    std::memcpy(title + kMost - 3, "...", 4);
    width = kMost;
  }
  const int before = std::min(31, 77 - width - 3);
  Print(C4 CLEAR_SCREEN FRAME_TOP_LEFT "%.*s " C7 "%s" C4 " %.*s" FRAME_TOP_RIGHT "\n", before, kFrameRule, title,
        77 - width - 2 - before, kFrameRule);
}

void DrawPage(const Page& page, const Shown& shown, std::int32_t top, std::int32_t highlight) {
  // The number's column grows for bases of ten million records and more,
  // and the name's column gives it the room.
  const int numberWidth = std::max(7, Digits(userCount()));
  const int nameWidth = 32 - numberWidth;
  DrawTitle(shown);
  Print(C4 FRAME_VERTICAL C7 " %*s %-*s %-16s %-14s %5s %-3s " C4 FRAME_VERTICAL "\n", numberWidth, "Record",
        nameWidth, "Name", "Alias", "City", "Level", "Del");
  for (int k = 0; k < kLines; ++k) {
    const std::int32_t place = top + k;
    if (page.lines[k] == Line::none) {
      Print(C4 FRAME_VERTICAL "%77s" FRAME_VERTICAL "\n", "");
      continue;
    }
    const bool lit = place == highlight;
    // ">" shows alike in every charset; a glyph of the control range would
    // not reach a terminal that takes code page 437 bytes.
    const char* marker = lit ? C1 ">" : " ";
    const char* number = lit ? C2 : C6;
    const char* text = lit ? C2 : C3;
    const int shownNumber = static_cast<int>(page.numbers[k] + 1);
    if (page.lines[k] == Line::unreadable) {
      Print(C4 FRAME_VERTICAL "%s%s%*d %s%-*s" C4 FRAME_VERTICAL "\n", marker, number, numberWidth, shownNumber, text,
            75 - numberWidth, "(could not be read)");
      continue;
    }
    const UserRecord& record = page.records[k];
    Print(C4 FRAME_VERTICAL "%s%s%*d %s%-*.*s %-16.16s %-14.14s %5u " C1 "%-3s " C4 FRAME_VERTICAL "\n", marker,
          number, numberWidth, shownNumber, text, nameWidth, nameWidth, ShownText(record.name).text,
          ShownText(record.alias).text, ShownText(record.city).text, static_cast<unsigned>(record.level.Get()),
          Deleted(record) ? "Del" : "");
  }
  Print(C4 FRAME_BOTTOM_LEFT "%.*s" FRAME_BOTTOM_RIGHT "\n", 77, kFrameRule);
  const int lit = highlight - top;
  RecordWords words;
  words.deleted = lit >= 0 && lit < kLines && page.lines[lit] == Line::shown && Deleted(page.records[lit]);
  DrawStatusLine(shown.RecordAt(highlight) + 1, userCount(), words, kListHints, std::size(kListHints));
}

// The key a record sorts by in an order: its text folded (name or city,
// up to its terminator), or its level turned so that the highest sorts
// first; the first eight bytes as a number, to compare most keys by.
struct SortKey {
  std::uint64_t head = 0;
  std::int32_t index = 0;
  std::uint32_t slot = 0;  // where the rest of the key is kept
};

class Sorter {
 public:
  explicit Sorter(Order order) : order_(order) {
    if (order == Order::name) {
      offset_ = offsetof(UserRecord, name);
      width_ = sizeof(UserRecord::name);
    } else if (order == Order::city) {
      offset_ = offsetof(UserRecord, city);
      width_ = sizeof(UserRecord::city);
    }
  }

  void Add(const std::uint8_t* record, std::int32_t index) {
    SortKey key;
    key.index = index;
    if (order_ == Order::level) {
      key.head = 0xFFFFU - (record[offsetof(UserRecord, level)] | (record[offsetof(UserRecord, level) + 1] << 8));
    } else {
      key.slot = static_cast<std::uint32_t>(keys_.size());
      const std::uint8_t* text = record + offset_;
      const std::size_t at = rest_.size();
      rest_.resize(at + width_ - 8);
      bool ended = false;
      for (std::size_t i = 0; i < width_; ++i) {
        if (text[i] == 0) ended = true;
        const std::uint8_t byte = ended ? 0 : FoldCase(text[i]);
        if (i < 8) {
          key.head |= std::uint64_t{byte} << (56 - 8 * i);
        } else {
          rest_[at + i - 8] = byte;
        }
      }
    }
    keys_.push_back(key);
  }

  // The records added, in the order.
  std::vector<std::int32_t> Sorted() {
    const std::size_t rest = width_ > 8 ? width_ - 8 : 0;
    std::sort(keys_.begin(), keys_.end(), [&](const SortKey& a, const SortKey& b) {
      if (a.head != b.head) return a.head < b.head;
      if (rest > 0) {
        const int c = std::memcmp(&rest_[a.slot * rest], &rest_[b.slot * rest], rest);
        if (c != 0) return c < 0;
      }
      return a.index < b.index;
    });
    std::vector<std::int32_t> sorted;
    sorted.reserve(keys_.size());
    for (const SortKey& key : keys_) sorted.push_back(key.index);
    return sorted;
  }

 private:
  Order order_;
  std::size_t offset_ = 0;
  std::size_t width_ = 0;
  std::vector<SortKey> keys_;
  std::vector<std::uint8_t> rest_;
};

// The records the list shows in order under filter, by one pass over the
// base: into shown's records, or false with message set when the pass was
// stopped or the filter keeps none (the list stays as it was).
bool MakeShown(Shown& shown, Order order, const std::optional<Condition>& filter, const char* filterText,
               char* message, std::size_t size) {
  if (order == Order::number && !filter) {
    shown.order = order;
    shown.filter.reset();
    shown.filterText[0] = '\0';
    shown.records.clear();
    shown.records.shrink_to_fit();
    return true;
  }
  std::vector<std::int32_t> records;
  Sorter sorter(order);
  const ScanResult pass = PassOverBase([&](const std::uint8_t* record, std::int32_t index) {
    if (filter && !filter->Matches(record, index)) return false;
    if (order == Order::number) {
      records.push_back(index);
    } else {
      sorter.Add(record, index);
    }
    return false;
  });
  ScanResult outcome = pass;
  if (pass.stopped) {
    ScanOutcomeText(outcome, message, size);
    return false;
  }
  if (order != Order::number) records = sorter.Sorted();
  if (records.empty()) {
    char shownText[kFilterLength + 1];
    CopyShownText(shownText, filterText, kFilterLength);
    FormatText(message, size, "No record meets: %s", shownText);
    return false;
  }
  shown.order = order;
  shown.filter = filter;
  if (filterText != shown.filterText) {
    std::memset(shown.filterText, 0, sizeof shown.filterText);
    std::strncpy(shown.filterText, filterText, kFilterLength);
  }
  shown.records = std::move(records);
  // What could not be read is said; the list is made of the rest.
  outcome.found = 0;
  ScanOutcomeText(outcome, message, size);
  return true;
}

// F: a condition for the filter, asked on row 23. Empty (or Escape)
// takes the filter away; one that is no condition says why.
void AskFilter(Shown& shown, char* message, std::size_t size) {
  ShowPrompt(C3 "Where" C7 ":" C3 " ");
  InputLine(inputBuffer, kFilterLength, kInputText);
  std::string typed = inputBuffer;
  if (typed.find_first_not_of(' ') == std::string::npos) {
    if (shown.filter) MakeShown(shown, shown.order, std::nullopt, "", message, size);
    return;
  }
  const std::string text = Cp437ToUtf8(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size());
  ConditionProblem problem;
  const std::optional<Condition> filter = Condition::Parse(text, LocalToday(), problem);
  if (!filter) {
    FormatText(message, size, "Not a condition: %s", problem.Text().c_str());
    return;
  }
  MakeShown(shown, shown.order, filter, typed.c_str(), message, size);
}

// The list as the base now holds count records, counted before: a list
// made before keeps the records still there.
void FollowBaseCount(Shown& shown, std::int32_t count, std::int32_t counted, char* message, std::size_t size) {
  if (count >= counted || shown.Whole()) return;
  std::erase_if(shown.records, [&](std::int32_t index) { return index >= count; });
  if (shown.records.empty()) MakeShown(shown, Order::number, std::nullopt, "", message, size);
}

// The keys that move the highlight (and a page's, the top) among places
// lines; false for any other key.
bool MoveByKey(int key, const Shown& shown, std::int32_t places, std::int32_t& highlight, std::int32_t& top) {
  if (key == '8' || key == '-') {
    --highlight;
  } else if (key == '2' || key == '+') {
    ++highlight;
  } else if (key == '9') {
    highlight -= kLines;
    top -= kLines;
  } else if (key == '3') {
    highlight += kLines;
    top += kLines;
  } else if (key == '7') {
    highlight = 0;
  } else if (key == '1') {
    highlight = shown.Whole() ? userCount() - 1 : places - 1;
  } else {
    return false;
  }
  return true;
}

// /, N and P: the next record (or the one before, for P) that the find
// text matches, the text asked first for / or when there is none yet.
void FindByKey(int key, const Shown& shown, std::int32_t& highlight, char* message, std::size_t size) {
  const bool ask = key == '/' || findText[0] == '\0';
  if (ask && !AskFindText()) return;
  const int direction = key == 'P' ? -1 : 1;
  ScanResult result;
  if (shown.Whole()) {
    result = ScanForMatch(highlight, direction);
  } else {
    const RecordMatcher matcher(findText);
    result = ScanShownFor(shown.records, highlight, direction,
                          [&](const std::uint8_t* record, std::int32_t) { return matcher.Matches(record); });
  }
  if (result.found >= 0) highlight = result.found;
  ScanOutcomeText(result, message, size);
}

// S and F: the next order, or a filter asked for. The record highlighted
// stays highlighted when it is still shown.
void ReorderByKey(int key, Shown& shown, std::int32_t& highlight, std::int32_t& top, char* message,
                  std::size_t size) {
  const std::int32_t lit = shown.RecordAt(highlight);
  if (key == 'S') {
    const auto next = static_cast<Order>((static_cast<int>(shown.order) + 1) % 4);
    MakeShown(shown, next, shown.filter, shown.filterText, message, size);
  } else {
    AskFilter(shown, message, size);
  }
  const std::int32_t place = shown.PlaceOf(lit);
  highlight = place >= 0 ? place : 0;
  top = FitPageTop(highlight, highlight, shown.Count(userCount()), kLines);
}

Page page;

}  // namespace

void ShowUserList() {
  std::int32_t count = userCount();
  if (count <= 0) return;
  Shown shown;
  std::int32_t highlight = std::clamp(recordIndex, 0, count - 1);
  std::int32_t top = FitPageTop(highlight, highlight, count, kLines);
  char message[160] = "";
  std::int32_t counted = count;
  for (;;) {
    // The base may grow or shrink while the list is up.
    count = userCount();
    if (count <= 0) {
      RedrawView();
      break;
    }
    FollowBaseCount(shown, count, counted, message, sizeof message);
    counted = count;
    const std::int32_t places = shown.Count(count);
    highlight = std::clamp(highlight, 0, places - 1);
    top = FitPageTop(top, highlight, places, kLines);
    ReadPage(page, shown, top, places);
    DrawPage(page, shown, top, highlight);
    if (message[0] != '\0') ShowMessage(message);
    message[0] = '\0';
    lastKey = static_cast<std::int16_t>(WaitKey(kListWaitKeys));
    if (MoveByKey(lastKey, shown, places, highlight, top)) continue;
    if (lastKey == '/' || lastKey == 'N' || lastKey == 'P') {
      FindByKey(lastKey, shown, highlight, message, sizeof message);
    } else if (lastKey == 'S' || lastKey == 'F') {
      ReorderByKey(lastKey, shown, highlight, top, message, sizeof message);
    } else if (lastKey == '?') {
      ShowKeysHelp(HelpScreen::list);  // the next pass draws the list again
    } else if (lastKey == 0x0D) {
      ShowRecordAt(shown.RecordAt(highlight));
      break;
    } else if (lastKey == 0x1B) {
      // The view of the record shown before, from the buffer as it is.
      RedrawView();
      break;
    }
  }
  lastKey = -1;
}
