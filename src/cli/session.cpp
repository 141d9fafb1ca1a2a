#include "cli/session.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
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
#include "os/clock.h"
#include "os/test_setting.h"

namespace {

// A second of the editor's pauses (the countdown on leaving); for the
// tests alone, TARVIK_TEST_SECOND_MS=N makes it N milliseconds, so that a
// test that leaves the editor does not sit out five real seconds. What
// the screen shows stays the same.
std::chrono::milliseconds PauseSecond() {
  return std::chrono::milliseconds(TestSetting("TARVIK_TEST_SECOND_MS", 1, 1000).value_or(1000));
}

// The terminal as the host sees it, its charset decided by the answer to
// the question sent as the session starts. The answer is read when the
// charset is first needed, at the first flush of the screen (which comes
// before any key is read), so that the module makes its first screen
// while the question is on its way. The terminal repaints the screen
// (after a resize, say) only once the answer is in.
class AnsweredTerminal : public Display, public ByteSource {
 public:
  using Sink = std::function<void(std::string_view)>;
  // The steady clock, as the probe takes it.
  static long NowMs() { return static_cast<long>(SteadyMs()); }

  AnsweredTerminal(Terminal& terminal, const Screen& screen, const Connection& connection, ByteSource& wire,
                   Sink send, SessionCharset charset, const HostSettings& settings)
      : terminal_(terminal),
        screen_(screen),
        link_(connection.link),
        wire_(wire),
        send_(std::move(send)),
        plan_(std::move(charset)),
        charset_(settings.charset) {
    if (plan_.ask) question_ = AskCharset(send_, NowMs, AnswerTimeoutMs(link_, settings.escapeDelayMs));
  }

  // The charset, the answer read (once) when the terminal was asked.
  Charset Decide() {
    if (renderer_) return charset_;
    // Keys typed while the terminal was asked, kept for the module.
    std::string typed;
    if (question_) {
      // The probe's line is erased in the same write as the first screen.
      CharsetProbe probe =
          ReadCharsetAnswer(*question_, [this](std::string_view bytes) { held_ += bytes; }, wire_, NowMs);
      typed = std::move(probe.typed);
      if (ChoiceNeedsLocalFacts(link_, probe.charset)) {
        plan_.lineDrawing = TermLineDrawing();
        plan_.facts = FindCharsetFacts(link_, plan_.lineDrawing.has_value());
      }
      charset_ = AutoCharset(plan_.facts, probe.charset);
    }
    input_.emplace(std::move(typed), wire_);
    if (charset_ == Charset::acs && plan_.lineDrawing) {
      const std::string& leave = plan_.lineDrawing->leave;
      terminal_.SendFirstOnLeave(link_ == TerminalLink::telnet ? TelnetEscape(leave) : leave);
    }
    renderer_.emplace(charset_, [this](std::string_view bytes) { Send(bytes); }, plan_.lineDrawing);
    terminal_.Attach(*this, screen_);
    return charset_;
  }

  void Flush(const Screen& screen) override {
    Decide();
    renderer_->Flush(screen);
    Send("");
  }
  void Invalidate() override {
    if (renderer_) renderer_->Invalidate();
  }
  int Read(int timeoutMs) override {
    Decide();
    Send("");
    return input_->Read(timeoutMs);
  }

 private:
  // bytes to the terminal, after what is held for it.
  void Send(std::string_view bytes) {
    if (held_.empty()) {
      if (!bytes.empty()) send_(bytes);
      return;
    }
    held_ += bytes;
    send_(std::exchange(held_, std::string()));
  }

  Terminal& terminal_;
  const Screen& screen_;
  const TerminalLink link_;
  ByteSource& wire_;
  const Sink send_;
  SessionCharset plan_;
  Charset charset_;
  std::optional<CharsetQuestion> question_;
  std::string held_;  // the bytes that go with the next write
  std::optional<ReplayedInput> input_;
  std::optional<Renderer> renderer_;
};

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
  Screen screen;
  AnsweredTerminal answered(terminal, screen, connection, wire, send, std::move(charset), settings);
  settings.charsetAtFirstFlush = [&answered] { return answered.Decide(); };
  TerminalClock clock(terminal, PauseSecond());
  Host host(screen, answered, clock, answered, users, settings);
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
