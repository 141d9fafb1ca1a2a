/*
 * The reader is opened first, and without it no writer is tried.
 */
#include "commands/change_access.h"

#include "commands/command_table.h"

ChangeAccess OpenForChanges(const BaseOptions& base, const char* source, bool dryRun) {
  ChangeAccess access;
  access.reader = OpenForReading(base);
  if (!access.reader) {
    access.failure = kBadOptions;
    return access;
  }
  // On a dry run writer stays null with failure 0, so null alone means no error.
  if (!dryRun) {
    std::string error;
    access.writer = OpenForWriting(base, source, error);
    if (!access.writer) access.failure = FailCommand(error);
  }
  return access;
}
