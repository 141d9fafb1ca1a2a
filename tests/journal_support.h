// Helpers of the journal tests: a journal file read back whole.
#pragma once

#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "support/fault_calls.h"
#include "test_host.h"

inline std::string FileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Every entry of the journal at path, read as `tarvik history` reads it.
inline JournalContents ReadJournalFile(const std::string& path) {
  std::string error;
  auto journal = Journal::OpenToRead(path, error);
  if (!journal) throw std::runtime_error(error.empty() ? "no journal " + path : error);
  return journal->Read();
}

// The entry in the form this version writes: the span's bytes and the
// check values of its whole images, which it keeps no more.
inline JournalEntry SmallForm(JournalEntry entry) {
  const auto first = static_cast<long>(entry.spanOffset);
  const auto end = static_cast<long>(entry.spanOffset + entry.spanLength);
  entry.spanBefore.assign(entry.before.begin() + first, entry.before.begin() + end);
  entry.spanAfter.assign(entry.after.begin() + first, entry.after.begin() + end);
  entry.checkBefore = RecordCheck(entry.before.data(), entry.before.size());
  entry.checkAfter = RecordCheck(entry.after.data(), entry.after.size());
  entry.before.clear();
  entry.after.clear();
  return entry;
}

// Bytes in base64 with its padding, and a check value as 16 hex digits, as
// the journal writes them.
inline std::string Base64Of(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t triple = (std::uint32_t{bytes[i]} << 16) |
                                 (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                 (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text += kDigits[triple >> 18];
    text += kDigits[(triple >> 12) & 63];
    text += i + 1 < bytes.size() ? kDigits[(triple >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kDigits[triple & 63] : '=';
  }
  return text;
}

inline std::string HexOf(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The line an entry had in the forms of the versions before, which name
// the base by its path (here path) and each change with its values: form 1
// with both whole images (entry.before and entry.after), form 2 with the
// span's bytes and the checks. The journal still reads both.
inline std::string OldFormLine(const JournalEntry& entry, const std::string& path) {
  nlohmann::ordered_json line = {{"entry", entry.id}};
  if (!entry.batch.empty()) line["batch"] = entry.batch;
  line["time"] = entry.time;
  line["node"] = entry.node;
  line["source"] = entry.source;
  line["users"] = path;
  if (!entry.file.empty()) line["file"] = entry.file;
  line["record"] = entry.record;
  nlohmann::ordered_json changes = nlohmann::ordered_json::array();
  for (const JournalChange& c : entry.changes) {
    if (c.secret) {
      changes.push_back({{"field", c.field}, {"changed", true}});
    } else {
      changes.push_back({{"field", c.field}, {"before", c.before}, {"after", c.after}});
    }
  }
  line["changes"] = changes;
  line["span"] = {entry.spanOffset, entry.spanLength};
  if (!entry.undoes.empty()) line["undoes"] = entry.undoes;
  if (!entry.before.empty()) {
    line["before"] = ToHex(entry.before);
    line["after"] = ToHex(entry.after);
  } else {
    line["spanBefore"] = Base64Of(entry.spanBefore);
    line["spanAfter"] = Base64Of(entry.spanAfter);
    line["checks"] = {HexOf(entry.checkBefore), HexOf(entry.checkAfter)};
  }
  return line.dump();
}

// Appends entry to the journal at journalPath in a form of the versions
// before (see OldFormLine), with a fresh id and a time set into it.
inline void AppendOldForm(const std::string& journalPath, JournalEntry& entry, const std::string& path) {
  entry.id = Journal::FreshEntryId();
  if (entry.time.empty()) entry.time = "2027-01-02T03:04:05Z";
  std::ofstream out(journalPath, std::ios::app | std::ios::binary);
  out << OldFormLine(entry, path) << '\n';
  if (!out.flush()) throw std::runtime_error("cannot append to " + journalPath);
}

// The journal's calls failing one way every time from now on: a write
// failing (EIO) or cut short, a flush failing, a lock held by another
// program, a mode that cannot be changed, a read failing; none, again.
enum class JournalFailure { none, write, shortWrite, fdatasync, lock, fchmod, read };

inline void FailJournalCalls(FaultCalls& calls, JournalFailure failure) {
  struct Failing {
    JournalFailure failure;
    FileOp call;
    Fault fault;
  };
  static constexpr Failing kFailing[] = {
      {JournalFailure::write, FileOp::write, Fault::eio},
      {JournalFailure::shortWrite, FileOp::write, Fault::shortWrite},
      {JournalFailure::fdatasync, FileOp::fdatasync, Fault::eio},
      {JournalFailure::lock, FileOp::flock, Fault::ewouldblock},
      {JournalFailure::fchmod, FileOp::fchmod, Fault::eperm},
      {JournalFailure::read, FileOp::pread, Fault::eio},
  };
  for (const Failing& f : kFailing) calls.FailEvery(f.call, Fault::none);
  for (const Failing& f : kFailing) {
    if (f.failure == failure) calls.FailEvery(f.call, f.fault);
  }
}
