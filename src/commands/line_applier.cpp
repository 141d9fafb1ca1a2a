#include "commands/line_applier.h"

#include <algorithm>

#include "commands/change_line.h"
#include "commands/command_table.h"
#include "commands/refusal_text.h"
#include "records/cp437_text.h"
#include "records/number_text.h"
#include "records/quoted_input.h"

namespace {

const RecordField& NameField() { return *FindRecordField("name"); }

}  // namespace

std::int32_t LineApplier::ByNumber(long line, std::string_view given) {
  std::int32_t index = -1;
  std::string why;
  switch (FindRecordNumber(given, reader_.Count(), index, why)) {
    case RecordNumberFound::record:
      break;
    case RecordNumberFound::outOfRange:
      Refuse(line, -1, "record", why);
      break;
    case RecordNumberFound::notANumber:
      Refuse(line, -1, "record", why + SpreadsheetNumberHint(given));
      break;
  }
  return index;
}

std::int32_t LineApplier::ByName(long line, const std::string& name) {
  std::string bytes;
  std::string why;
  std::vector<std::int32_t> holders;
  const std::string quoted = "'" + QuotedInput(name) + "'";
  if (NameKey(name).empty()) return Refuse(line, -1, "name", "is empty, and an empty name finds no record"), -1;
  if (Utf8ToCp437(name, bytes, why) && !names_.Holders(NameKey(bytes), -1, holders, why)) {
    return Refuse(line, -1, "name", why), -1;
  }
  if (holders.empty()) {
    return Refuse(line, -1, "name", "no record is named " + quoted + " (records flagged deleted left out)"), -1;
  }
  if (holders.size() > 1) {
    Refuse(line, -1, "name",
           RecordList(holders) + (holders.size() == 2 ? " are both named " : " are all named ") + quoted +
               "; give their record numbers with --key record to tell them apart");
    return -1;
  }
  return holders[0];
}

std::int32_t LineApplier::Named(long line, const std::string& name, std::int32_t numbered) {
  const std::int32_t named = ByName(line, name);
  if (named < 0 || numbered < 0 || numbered == named) return named;
  Refuse(line, numbered + 1, "record",
         "the record named '" + QuotedInput(name) + "' is record " + std::to_string(named + 1) + ", not this one");
  return -1;
}

bool LineApplier::Apply(long line, std::int32_t index, const std::vector<FieldValue>& values) {
  std::string why;
  const long number = static_cast<long>(index) + 1;
  // A line of a record that a line before it changed sees that change: the
  // group that holds it is written first, and the record read again.
  if (writer_ != nullptr && writer_->Holds(index)) FlushGroup();
  if (Stopped()) return false;
  const std::uint8_t* read = reader_.Get(index, why);
  if (read == nullptr) return Refuse(line, reader_.pastTheEnd() ? -1 : number, "", why);
  current_.assign(read, read + UserBase::kBufferSize);
  changed_ = current_;
  const FieldValue* refused = nullptr;
  if (!ApplyValues(values, changed_.data(), refused, why, rules_.dateOrder)) {
    return Refuse(line, number, refused->Key(), why);
  }
  if (FieldDiffers(NameField(), current_.data(), changed_.data()) && !NameAllowed(index, why)) {
    return Refuse(line, number, "name", why);
  }
  const std::vector<FieldChange> changes = DescribeChanges(current_.data(), changed_.data());
  if (changes.empty()) {
    ++unchanged_;
    return true;
  }
  if (writer_ == nullptr) {
    Changed(number, changes);
    return true;
  }
  // Written in groups: what became of the line is said once its group is
  // written, in the order of the lines.
  std::vector<FieldChange> queued = changes;
  const RecordWriter::Outcome outcome = writer_->QueueChanged(index, current_.data(), changed_.data(), queued);
  if (outcome == RecordWriter::Outcome::unchanged) {
    ++unchanged_;
    return true;
  }
  if (outcome != RecordWriter::Outcome::written) return Refuse(line, number, "", why);
  Event event;
  event.line = line;
  event.number = number;
  event.queued = true;
  event.changes = std::move(queued);
  if (std::any_of(event.changes.begin(), event.changes.end(), [](const FieldChange& change) {
        return change.field == "name" || change.field == "setupFlags";
      })) {
    event.before.assign(current_.begin(), current_.end());
    names_.Written(index, changed_.data());
    event.renames = true;
  }
  events_.push_back(std::move(event));
  if (writer_->GroupDue()) FlushGroup();
  return true;
}

void LineApplier::FlushGroup() {
  if (writer_ == nullptr || events_.empty()) return;
  const std::vector<RecordWriter::Result> results = writer_->Flush();
  reader_.Forget();
  // The lines another program's lock kept out are said in one line, where
  // the first of them would have been.
  std::size_t held = 0;
  long lastHeld = 0;
  for (std::size_t k = 0, e = 0; e < events_.size(); ++e) {
    if (!events_[e].queued) continue;
    if (results[k++].outcome != RecordWriter::Outcome::held) continue;
    ++held;
    // By line, or by record for a run of records a rule chose (no lines).
    lastHeld = events_[e].line > 0 ? events_[e].line : events_[e].number;
  }
  const bool wholeGroupHeld = held > 0 && held == results.size();
  bool heldSaid = false;
  std::size_t next = 0;
  for (Event& event : events_) {
    if (!event.queued) {
      ReportRefusal(event.line, event.number, event.field, event.why);
      continue;
    }
    const RecordWriter::Result& result = results[next++];
    if (result.outcome == RecordWriter::Outcome::written) {
      // What the write changed of the record as it was then, should
      // another program have changed it since it was read.
      const std::vector<FieldChange>& changes = result.changedAnew ? result.changes : event.changes;
      if (changes.empty()) {
        ++unchanged_;
      } else {
        Changed(event.number, changes);
      }
      continue;
    }
    if (event.renames) names_.Written(static_cast<std::int32_t>(event.number - 1), event.before.data());
    const std::string why = RefusalText(result.problem, static_cast<std::int32_t>(event.number - 1));
    if (result.outcome == RecordWriter::Outcome::held) {
      refused_ = true;
      if (!heldSaid) SayHeld(event, lastHeld, held, result.problem.heldBy, wholeGroupHeld && stopAtHeldGroup_);
      heldSaid = true;
    } else if (result.outcome == RecordWriter::Outcome::gone) {
      ReportRefusal(event.line, -1, "", why);  // the reason names the record
      refused_ = true;
    } else if (result.outcome != RecordWriter::Outcome::stopped) {
      ReportRefusal(event.line, event.number, "", why);
      refused_ = true;
    } else if (!stopped_) {
      // Without the journal no write can be made: the run stops here.
      stopped_ = true;
      ReportRefusal(event.line, event.number, "", why + "; stopped after " +
                                                      std::to_string(changedRecords_) +
                                                      (changedRecords_ == 1 ? " line" : " lines") + " written");
    }
  }
  events_.clear();
  if (held > 0) ++heldGroups_;
  if (wholeGroupHeld && stopAtHeldGroup_) heldStop_ = true;
}

void LineApplier::SayHeld(const Event& first, long last, std::size_t held, const std::string& lock, bool stops) {
  std::string kind = lock;
  if (held > 1 && kind.ends_with(" on the record")) kind += "s";
  std::string where;
  if (held == 1) {
    where = (first.line > 0 ? "line " + std::to_string(first.line) + ", " : "") + "record " +
            std::to_string(first.number);
  } else if (first.line > 0) {
    where = "lines " + std::to_string(first.line) + "-" + std::to_string(last) + " (" + std::to_string(held) +
            " records)";
  } else {
    where = "records " + std::to_string(first.number) + "-" + std::to_string(last) + " (" + std::to_string(held) +
            " of them)";
  }
  ReportRefusal(0, -1, "",
                where + ": held by another program (" + kind + ") past the " +
                    std::to_string(FileUserBase::kLockWaitMs / 1000) + " s wait; not written" +
                    (stops ? "; the import stops here (--keep-going goes on past such a group)" : ""));
}

bool LineApplier::Refuse(long line, long number, std::string_view field, const std::string& why) {
  refused_ = true;
  if (events_.empty()) {
    ReportRefusal(line, number, field, why);
  } else {
    // Told after the lines before it, once their group is written.
    Event event;
    event.line = line;
    event.number = number;
    event.field = std::string(field);
    event.why = why;
    events_.push_back(std::move(event));
  }
  return false;
}

int LineApplier::Status() const { return stopped_ ? kBadOptions : refused_ ? kSomeRefused : kDone; }

bool LineApplier::Stopped() const { return stopped_ || heldStop_; }

void LineApplier::Summarize(const SummaryWords& words, const std::vector<std::string>& notes) {
  FlushGroup();
  const long refusedLines = read_ - changedRecords_ - unchanged_;
  std::string said = Counted(read_, words.readOne, words.readMany) + ", " +
                     Counted(changedRecords_, "record changed", "records changed") + ", " +
                     Counted(changedFields_, "field changed", "fields changed") + ", " +
                     Counted(refusedLines, words.refusedOne, words.refusedMany) + ", " +
                     Counted(unchanged_, "record left as it was", "records left as they were");
  for (const std::string& note : notes) said += ", " + note;
  if (heldGroups_ > 0) said += ", " + Counted(heldGroups_, "group", "groups") + " met another program's lock";
  ReportRefusal(0, -1, "", said + (writer_ == nullptr ? " (dry run: nothing written)" : ""));
}

bool LineApplier::NameAllowed(std::int32_t index, std::string& why) {
  NameRules rules;
  rules.allowDuplicateName = rules_.allowDuplicateName;
  rules.renameNeedsSaying = rules_.renameNeedsSaying;
  return ::NameAllowed(names_, index, current_.data(), changed_.data(), rules, why);
}

void LineApplier::Changed(long number, const std::vector<FieldChange>& changes) {
  ++changedRecords_;
  changedFields_ += static_cast<long>(changes.size());
  if (sayAtMost_ >= 0 && changedRecords_ > sayAtMost_) {
    ++unsaid_;
    return;
  }
  for (const FieldChange& change : changes) {
    Out(ChangeLine(number, change) + (writer_ == nullptr ? " (dry run)\n" : "\n"));
  }
}
