// Standard output as the commands write it: buffered, every write checked.
// Output that cannot be written (a full disk, a closed descriptor) is not a
// success: the first failure is kept, nothing more is written, and the
// command ends with one line naming it and exit status 2. A broken pipe
// ends the program by SIGPIPE, as it does any filter's.
#pragma once

#include <string_view>

#include "os/system_calls.h"

// Says that standard output was closed when the program started (it is
// /dev/null now): any output a command has then fails as written to a
// closed descriptor.
void StandardOutputWasClosed();
// Makes every call on standard output through calls from here on (a test's
// that fails them); the plain POSIX calls until then.
void WriteOutputThrough(SystemCalls& calls);
// Appends text to the output, writing it out in large pieces.
void Out(std::string_view text);
// Writes out what is buffered.
void FlushOut();
// Whether some output could not be written: a command with much to write
// stops early then.
bool OutputFailed();
// Writes out what is buffered and closes standard output; status when all
// of it was written, else one line on stderr ("tarvik: standard output:
// No space left on device") and 2.
int FinishOutput(int status);
