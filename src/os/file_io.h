// What the files' code does again and again with the system calls, made
// once over the seam: opening past a signal, reading and writing a span
// whole, making data and a directory durable, and waiting for a lock with
// growing pauses until a deadline. Each retries a call a signal cut short
// and leaves errno as the call that failed left it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "os/system_calls.h"

// The pauses between two tries for a lock grow from the first to the
// longest.
inline constexpr int kFirstPauseMs = 1;
inline constexpr int kLongestPauseMs = 50;

// open(path, flags, mode), tried again when a signal cuts it short.
int OpenRetrying(SystemCalls& calls, const char* path, int flags, mode_t mode = 0);

// Reads up to count bytes at offset, fewer where the file ends: how many,
// or -1 with errno set.
ssize_t ReadUpTo(SystemCalls& calls, int fd, void* buffer, std::size_t count, off_t offset);
// Reads count bytes at offset; false with errno set when a read fails, and
// with errno 0 when the file ends first.
bool ReadWhole(SystemCalls& calls, int fd, void* buffer, std::size_t count, off_t offset);
// Writes count bytes at offset however many writes it takes; false with
// errno set (EIO for a write that wrote nothing).
bool WriteWhole(SystemCalls& calls, int fd, const void* buffer, std::size_t count, off_t offset);
// Writes text where the descriptor is (at the end, for one opened to
// append) however many writes it takes; false with errno set (noProgress
// for a write that wrote nothing).
bool WriteAll(SystemCalls& calls, int fd, std::string_view text, int noProgress = ENOSPC);

// fdatasync and fsync, tried again when a signal cuts them short.
bool SyncData(SystemCalls& calls, int fd);
bool SyncAll(SystemCalls& calls, int fd);
// Makes the names in directory dir (with its separator, or empty for the
// working directory) durable: a file made or renamed there stays so after a
// crash. Best effort: a directory that cannot be opened is passed over.
void SyncDirectory(SystemCalls& calls, const std::string& dir);

// Tries attempt (0 on success, -1 with errno) until it succeeds or the
// deadline (on calls' clock) passes, pausing between tries for a time that
// grows from kFirstPauseMs to kLongestPauseMs while attempt finds the way
// held (EAGAIN, EACCES or EWOULDBLOCK); a signal only has it try again.
// False with errno EAGAIN when the wait ran out, or the attempt's errno.
bool WaitWithBackOff(SystemCalls& calls, std::int64_t deadline, const std::function<int()>& attempt);
