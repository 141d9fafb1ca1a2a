// The services and values the editor module runs on. The module calls these
// plain functions and nothing else of the host; each one dispatches to the
// host installed with InstallHost().
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/date_text.h"

class Host;

// Installs the host that the services dispatch to (nullptr uninstalls).
void InstallHost(Host* host);

// Output at the cursor. Bytes 0x01..0x07 select a colour, 0x0C clears the
// screen and homes the cursor, 0x0A starts the next line at column 1, 0x0D
// returns to column 1; every other byte is a code page 437 glyph.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into buffer (of size bytes), always terminated.
void FormatText(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void GotoXY(int column, int row);
void SetColour(int colour);

// Waits for a key of the set; letters match either case and come back in
// upper case. Escape is 0x1B and Enter 0x0D in the set and in the result.
char WaitKey(const char* keys);
// Waits for one key, whatever it is, and gives it to nobody: a character,
// a control key, a cursor or function key, a sequence that names no key
// known here. Ctrl-L among them, which also has the next flush repaint
// the whole terminal.
void WaitAnyKey();
// The input modes of InputLine.
inline constexpr int kInputText = 1;    // free text
inline constexpr int kInputSecret = 2;  // passwords and phone numbers, echoed as '*'
inline constexpr int kInputNumber = 3;  // digits, a sign first
// Reads a line of at most maxLength characters into buffer (which holds
// maxLength + 1 bytes), in one of the modes above.
void InputLine(char* buffer, int maxLength, int mode);
// Nonzero for yes; defaultAnswer 1 makes yes the answer to Enter.
int AskYesNo(int defaultAnswer);
void SleepSeconds(std::uint32_t seconds);
// Never waits: shows what was printed, then takes a key if one has come.
// Returns it as WaitKey would when it is of the set; 0 when none has come
// or it is not of the set (it is dropped then).
char KeyWaiting(const char* keys);
// A monotonic clock in milliseconds, to see time pass; its zero is
// arbitrary.
std::int64_t ClockMs();
// The day it is where the sysop is (the machine's local date).
CalendarDay LocalToday();

// Reads record index (0-based) into buffer; false if it could not be read.
bool ReadUser(std::uint8_t* buffer, std::int32_t index);
// Reads record index under its lock as ReadUser does, for a look at it
// only: the record last read (the one WriteUser writes) stays as it was.
// False if it could not be read.
bool ReadUserAside(std::uint8_t* buffer, std::int32_t index);
// Writes buffer back as the record last read; false if it was not stored.
bool WriteUser(const std::uint8_t* buffer);
// Why the last WriteUser failed, as one line of at most 79 columns: the
// cause up to its first colon, then what to do; empty when it did not fail
// or the host cannot tell.
const char* WriteProblem();
// Reads a run of whole records for a scan of the user base: records first,
// first + 1, ... into buffer (of size bytes), at most maxRecords of them and
// as many as fit and the user base holds. Record k of the run starts at
// buffer + k * *recordSize, where *recordSize (set whenever the user base
// is there) is its record size, from kMinimumRecordSize to the record
// buffer's size: only the first *recordSize bytes of each record are in
// the run, so only the fields below kMinimumRecordSize may be looked at.
// Takes no record locks, so a record being written meanwhile may come
// half old, half new: read a record with ReadUser before acting on it. Does
// not change the record last read (the one WriteUser writes). Returns the
// number of records read: 0 when first is at or past the end of the user
// base, -1 when they could not be read (or first is negative, or buffer
// holds not one record).
std::int32_t ReadUserRun(std::uint8_t* buffer, std::size_t size, std::int32_t first, std::int32_t maxRecords,
                         std::size_t* recordSize);

// The change journal's entries of one record, for the history screens.
// ReadHistory has the host read them and keep them, newest first, until
// the next ReadHistory; the module takes them one at a time. Every text is
// code page 437 bytes (the journal's UTF-8 as the glyphs the record view
// shows, a character code page 437 has not as '?'), terminated, and cut to
// its array with "..." at its end when it is longer. A text may hold any
// byte: the module shows it through the stand-ins, as it shows record
// texts.
struct HistoryEntry {
  char id[17];               // 16 hex digits
  char time[17];             // "YYYY-MM-DD HH:MM" in the machine's local time, or the journal's own text
  std::int32_t node;         // as the journal has it, not checked
  char source[9];            // screen, set, import, undo
  char outcome[12];          // finished, failed, not written, completed, left alone, unfinished
  char undoes[17];           // the entry an undo took back; empty for any other entry
  std::int32_t changeCount;  // the fields it changed
};
struct HistoryChange {
  char field[17];
  char before[256];     // both empty for a secret
  char after[256];
  std::uint8_t secret;  // 1 for the password, whose values the journal does not keep
};
// Reads the journal's entries of record index (0-based): how many there
// are, or -1 when the journal could not be read. HistoryMessage says what
// was wrong, or how many damaged lines were passed over.
std::int32_t ReadHistory(std::int32_t index);
// Entry k (0 the newest) of the history last read; false when there is no
// such entry.
bool HistoryEntryAt(std::int32_t k, HistoryEntry* entry);
// Change c (0 the first) of entry k; false when there is no such change.
bool HistoryChangeAt(std::int32_t k, std::int32_t c, HistoryChange* change);
// Takes back what entry k of the history last read changed, through the
// user base's merging, journalled write, with the refusals of `tarvik
// undo`; true when it was undone. HistoryMessage says how it went. The
// history last read stays as it was: read it again to see the undo.
bool UndoHistoryEntry(std::int32_t k);
// What the last ReadHistory or UndoHistoryEntry had to tell, as one line
// of at most 79 columns in code page 437: the cause up to its first colon,
// then the rest ("Journal: 2 damaged lines passed over", "Refused: ...",
// "Undone: ..."); empty when there is nothing to tell.
const char* HistoryMessage();

// Creates (or empties) a file for writing; a handle, or -1.
int FileCreate(const char* path, int mode);
long FileWrite(int handle, const void* data, std::size_t count);
void FileClose(int handle);
void FileDelete(const char* path);

// Host values, read afresh at every call.
std::int32_t userCount();
int nodeNumber();
const char* systemPath();
