// The seam: each service the module calls goes to the installed host.
#include "host/services.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "host/host.h"

namespace {
// Null until InstallHost is called. The forwarding services use it without a check, so a host must
// be installed before the first of them runs. Nothing here deletes it: whoever installs a host
// keeps it alive while it is installed.
Host* installedHost = nullptr;
}

void InstallHost(Host* host) { installedHost = host; }

// Formats into a stack buffer first and goes to the heap only for text that does not fit, so the
// host gets the whole text in one Output call.
void Print(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs a copy taken beforehand.
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // A negative length is a formatting error: nothing is output, but the copy still has to be
  // ended.
  if (length < 0) {
    va_end(again);
    return;
  }
  // The length leaves out the terminator: 255 characters still fit in small, while 256 take the
  // other branch, with a vector of 257.
  if (static_cast<std::size_t>(length) < sizeof small) {
    installedHost->Output(small, static_cast<std::size_t>(length));
  } else {
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    installedHost->Output(large.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
}

void FormatText(char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Text longer than size - 1 characters is cut, and the caller is not told; with size 0 nothing
  // is written.
  std::vsnprintf(buffer, size, format, args);
  va_end(args);
}

void GotoXY(int column, int row) { installedHost->GotoXY(column, row); }
void SetColour(int colour) { installedHost->SetColour(colour); }
char WaitKey(const char* keys) { return installedHost->WaitKey(keys); }
void WaitAnyKey() { installedHost->WaitAnyKey(); }
void InputLine(char* buffer, int maxLength, int mode) { installedHost->InputLine(buffer, maxLength, mode); }
int AskYesNo(int defaultAnswer) { return installedHost->AskYesNo(defaultAnswer); }
void SleepSeconds(std::uint32_t seconds) { installedHost->SleepSeconds(seconds); }
bool ReadUser(std::uint8_t* buffer, std::int32_t index) { return installedHost->ReadUser(buffer, index); }
bool ReadUserAside(std::uint8_t* buffer, std::int32_t index) { return installedHost->ReadUserAside(buffer, index); }
bool WriteUser(const std::uint8_t* buffer) { return installedHost->WriteUser(buffer); }
std::int32_t ReadUserRun(std::uint8_t* buffer, std::size_t size, std::int32_t first, std::int32_t maxRecords,
                         std::size_t* recordSize) {
  return installedHost->ReadUserRun(buffer, size, first, maxRecords, recordSize);
}
char KeyWaiting(const char* keys) { return installedHost->KeyWaiting(keys); }
std::int64_t ClockMs() { return installedHost->ClockMs(); }
CalendarDay LocalToday() { return installedHost->LocalToday(); }
// The pointer is handed on without copying the text, so its lifetime is the host's to decide.
const char* WriteProblem() { return installedHost->WriteProblem(); }
std::int32_t ReadHistory(std::int32_t index) { return installedHost->history().Read(index); }
bool HistoryEntryAt(std::int32_t k, HistoryEntry* entry) { return installedHost->history().EntryAt(k, entry); }
bool HistoryChangeAt(std::int32_t k, std::int32_t c, HistoryChange* change) {
  return installedHost->history().ChangeAt(k, c, change);
}
bool UndoHistoryEntry(std::int32_t k) { return installedHost->history().Undo(k); }
const char* HistoryMessage() { return installedHost->history().Message(); }
// The handle is the host's own: it must go back to the same host for FileWrite and FileClose.
int FileCreate(const char* path, int mode) { return installedHost->FileCreate(path, mode); }
long FileWrite(int handle, const void* data, std::size_t count) {
  return installedHost->FileWrite(handle, data, count);
}
void FileClose(int handle) { installedHost->FileClose(handle); }
void FileDelete(const char* path) { installedHost->FileDelete(path); }
std::int32_t userCount() { return installedHost->UserCount(); }
int nodeNumber() { return installedHost->NodeNumber(); }
const char* systemPath() { return installedHost->SystemPath(); }
