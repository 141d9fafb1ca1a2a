// A run of the module on a real terminal: the terminal taken, the screen,
// renderer, key input and clock wired to a host, the terminal given back.
#pragma once

#include <optional>

#include "cli/charset_choice.h"
#include "cli/connection.h"
#include "host/host.h"
#include "host/line_drawing.h"

// How the session comes to its charset.
struct SessionCharset {
  // Ask the terminal once it is taken, and let AutoCharset on its answer
  // take the place of the settings' charset.
  bool ask = false;
  // Those of TERM only when the terminal is asked; the locale's and
  // terminfo's are found once the answer needs them.
  CharsetFacts facts;
  // The terminal's own line drawing, for the acs charset.
  std::optional<LineDrawing> lineDrawing;
};

// Runs the module on connection with settings and users. The exit status:
// the module's, 128 + signal for a run a signal ended, 2 when the terminal
// cannot be taken (one line on stderr), 1 after an unexpected failure.
int RunSession(const Connection& connection, HostSettings settings, UserBase& users, const SessionCharset& charset);
