// The journal's checkpoint: a small file beside it that says where the
// entries that may lack an outcome begin, so that a start reads only the
// journal's end.
#pragma once

#include <cstdint>
#include <string>

#include "journal/journal_file.h"

class JournalCheckpoint {
 public:
  explicit JournalCheckpoint(JournalFile& file) : file_(file) {}

  // Where a start begins to read: the journal's start when there is no
  // checkpoint that fits this journal.
  JournalFile::ScanStart Start();
  // Moves the checkpoint past every entry that has its outcome, under the
  // exclusive lock (a journal opened to write only).
  void Write();

 private:
  std::string Path() const;
  // The check of the bytes before offset that ties a checkpoint to them
  // (0 when they cannot be read or do not end a line).
  std::uint64_t TailCheck(off_t offset);
  // Puts text in the checkpoint's place whole.
  void Store(const std::string& text);

  JournalFile& file_;
};
