// The line applier that import and set share: lines of field values
// applied to existing records, each line checked whole against the record
// as it stands before anything of it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/name_index.h"
#include "store/user_base_access.h"

// What the summary calls the lines a run reads and refuses: "line read",
// "line refused" for import; "record matched", "record refused" for a
// change of the records a condition chooses.
struct SummaryWords {
  const char* readOne;
  const char* readMany;
  const char* refusedOne;
  const char* refusedMany;
};
inline constexpr SummaryWords kLineWords = {"line read", "lines read", "line refused", "lines refused"};
inline constexpr SummaryWords kMatchWords = {"record matched", "records matched", "record refused",
                                             "records refused"};

// What is checked of a line beside its fields' own forms.
struct LineRules {
  bool allowDuplicateName = false;  // a name another caller holds may be given
  bool renameNeedsSaying = false;   // a name other than the record's is refused (import --key record)
  DateOrder dateOrder = DateOrder::dmy;  // how slashed dates are read
};

// Applies the lines of one run: checks each line against the record as it
// stands, then writes it, or with a dry run only says what would change.
// Counts what became of the lines.
class LineApplier {
 public:
  LineApplier(RecordReader& reader, RecordWriter* writer, LineRules rules)
      : reader_(reader), writer_(writer), rules_(rules), names_(reader) {}

  // One more line of input that gives a record its values.
  void LineRead() {
    ++read_;
    if (onLine_) onLine_(read_);
  }
  // Called with the count of lines read at each line (for the progress).
  void OnLine(std::function<void(long)> onLine) { onLine_ = std::move(onLine); }

  // The record a line gives the number of (given as written), or -1 when
  // refused.
  std::int32_t ByNumber(long line, std::string_view given);
  // The one record not flagged deleted that holds name (import --key
  // name), or -1 when refused: none or several.
  std::int32_t ByName(long line, const std::string& name);
  // With --key name: the record that name finds (ByName), which must be
  // the one numbered when the line gives a number too (numbered; -1 when it
  // gives none); -1 when refused.
  std::int32_t Named(long line, const std::string& name, std::int32_t numbered);

  // Whether the line went through (changed or unchanged); a refusal is
  // reported on stderr.
  bool Apply(long line, std::int32_t index, const std::vector<FieldValue>& values);
  // Writes the group under way and says what became of each of its lines
  // (and of the lines refused meanwhile), in the order of the lines.
  void FlushGroup();
  bool Refuse(long line, long number, std::string_view field, const std::string& why);

  int Status() const;
  // Whether no further line can be written, or the run stops at a group
  // that another program's lock kept out whole (see StopAtHeldGroup).
  bool Stopped() const;
  // Whether a group whose every line another program's lock kept out past
  // the wait stops the run (import without --keep-going), as the next would
  // most likely wait as long for as little.
  void StopAtHeldGroup(bool stop) { stopAtHeldGroup_ = stop; }

  // Says the change lines of the first `records` records changed only;
  // the rest are counted (Unsaid) and said in the summary.
  void SayAtMost(long records) { sayAtMost_ = records; }
  long Unsaid() const { return unsaid_; }

  // The run's last line on stderr: what became of the lines read (in
  // words), and the notes after it ("3 blank cells left as they were").
  void Summarize(const SummaryWords& words = kLineWords, const std::vector<std::string>& notes = {});

 private:
  // A line's change that is queued, or a refusal told after the lines
  // queued before it.
  struct Event {
    long line = 0;
    long number = -1;
    bool queued = false;
    std::vector<FieldChange> changes;  // queued
    std::vector<std::uint8_t> before;  // queued: the record as the line found it
    bool renames = false;              // queued: it changes the name index
    std::string field;                 // a refusal
    std::string why;
  };

  // Whether the record's new name in changed_ may be written.
  bool NameAllowed(std::int32_t index, std::string& why);
  // Counts and says a line's changes, written or (in a dry run) not.
  void Changed(long number, const std::vector<FieldChange>& changes);
  // Says in one line what another program's lock (of that kind) kept out
  // of the group: held lines, from first to the line last; and, if so, that
  // the run stops there.
  void SayHeld(const Event& first, long last, std::size_t held, const std::string& lock, bool stops);

  RecordReader& reader_;
  RecordWriter* writer_;
  LineRules rules_;
  NameIndex names_;
  std::vector<Event> events_;
  std::function<void(long)> onLine_;
  std::vector<std::uint8_t> current_;  // the record as the line found it
  std::vector<std::uint8_t> changed_;  // and with the line's values in
  bool refused_ = false;
  bool stopped_ = false;
  bool stopAtHeldGroup_ = false;
  bool heldStop_ = false;
  long heldGroups_ = 0;  // groups another program's lock kept lines of out
  long read_ = 0;
  long changedRecords_ = 0;
  long changedFields_ = 0;
  long unchanged_ = 0;
  long sayAtMost_ = -1;  // no limit
  long unsaid_ = 0;
};
