/*
 * Opens the reader first, and the writer only if that succeeded and the run is not dry.
 */
#include "store/change_access.h"

ChangeAccess OpenForChanges(const BaseOptions& base, const char* source, bool dryRun) {
  ChangeAccess access;
  access.reader = RecordReader::Open(base.users, static_cast<std::size_t>(base.recordSize), access.error);
  if (!access.reader) return access;
  if (!dryRun) access.writer = OpenForWriting(base, source, access.error);
  return access;
}
