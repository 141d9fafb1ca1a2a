#include "cli/session.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "cli/charset_choice.h"
#include "cli/run_module.h"
#include "records/quoted_input.h"
#include "host/charset_probe.h"
#include "host/renderer.h"
#include "host/telnet.h"
#include "host/terminal.h"
#include "host/terminal_clock.h"
#include "host/terminal_input.h"
#include "host/test_setting.h"

namespace {

// A second of the editor's pauses (the countdown on leaving); for the
// tests alone, TARVIK_TEST_SECOND_MS=N makes it N milliseconds, so that a
// test that leaves the editor does not sit out five real seconds. What
// the screen shows stays the same.
std::chrono::milliseconds PauseSecond() {
  return std::chrono::milliseconds(TestSetting("TARVIK_TEST_SECOND_MS", 1, 1000).value_or(1000));
}

// The module on a started terminal; throws what the run throws.
int RunOn(Terminal& terminal, const Connection& connection, HostSettings settings, UserBase& users,
          SessionCharset charset) {
  const bool telnetLink = connection.link == TerminalLink::telnet;
  TerminalInput terminalInput(terminal);
  TelnetInput telnetInput(terminalInput);
  // The caller's bytes on a telnet socket, with the protocol's commands
  // taken out; the terminal's bytes as they come otherwise.
  ByteSource& wire = telnetLink ? static_cast<ByteSource&>(telnetInput) : terminalInput;
  const auto send = [&terminal, telnetLink](std::string_view bytes) {
    if (telnetLink) {
      terminal.Write(TelnetEscape(bytes));
    } else {
      terminal.Write(bytes);
    }
  };
  // Keys typed while the terminal was asked its charset, kept for the module.
  std::string typedMeanwhile;
  if (charset.ask) {
    CharsetProbe probe = ProbeCharset(send, wire, SteadyMilliseconds,
                                      AnswerTimeoutMs(connection.link, settings.escapeDelayMs));
    typedMeanwhile = std::move(probe.typed);
    if (ChoiceNeedsLocalFacts(connection.link, probe.charset)) {
      charset.lineDrawing = TermLineDrawing();
      charset.facts = FindCharsetFacts(connection.link, charset.lineDrawing.has_value());
    }
    settings.charset = AutoCharset(charset.facts, probe.charset);
  }
  ReplayedInput input(typedMeanwhile, wire);
  if (settings.charset == Charset::acs && charset.lineDrawing) {
    const std::string& leave = charset.lineDrawing->leave;
    terminal.SendFirstOnLeave(telnetLink ? TelnetEscape(leave) : leave);
  }
  Renderer renderer(settings.charset, send, charset.lineDrawing);
  Screen screen;
  TerminalClock clock(terminal, PauseSecond());
  terminal.Attach(renderer, screen);
  Host host(screen, input, clock, renderer, users, settings);
  return RunModule(host);
}

}  // namespace

int RunSession(const Connection& connection, HostSettings settings, UserBase& users, const SessionCharset& charset) {
  Terminal terminal(connection.inFd, connection.outFd, connection.link);
  std::string error;
  if (!terminal.Start(error)) {
    std::fprintf(stderr, "%s\n", MessageLine("tarvik: " + error).c_str());
    return 2;
  }
  int status = 0;
  try {
    status = RunOn(terminal, connection, std::move(settings), users, charset);
    terminal.Restore();
  } catch (const Hangup& hangup) {
    terminal.Restore();
    status = hangup.exitStatus;
  } catch (const std::exception& failure) {
    terminal.Restore();
    std::fprintf(stderr, "%s\n", MessageLine(std::string("tarvik: ") + failure.what()).c_str());
    status = 1;
  } catch (...) {
    terminal.Restore();
    std::fprintf(stderr, "tarvik: stopped by an unexpected failure\n");
    status = 1;
  }
  return status;
}
