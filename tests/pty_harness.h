// Runs a program (the tarvik binary) in a pseudo-terminal or on other
// descriptors, and keeps what it shows on a libvterm screen. Waiting is
// done by poll on the program's output and on its pidfd, with a generous
// deadline; nothing sleeps.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

// A terminal emulator we did not write, fed with the program's bytes.
class EmulatedScreen {
 public:
  EmulatedScreen(int columns, int rows, bool utf8);
  ~EmulatedScreen();
  EmulatedScreen(const EmulatedScreen&) = delete;
  EmulatedScreen& operator=(const EmulatedScreen&) = delete;

  void Feed(std::string_view bytes);
  // What the terminal answered to the bytes fed so far (cursor position
  // reports and such), taken once.
  std::string TakeAnswers();
  void Resize(int columns, int rows);
  // Row (1-based) as text: ASCII as it is, anything else as '.'.
  std::string Row(int row) const;
  bool Contains(std::string_view text) const;
  // Every row, for failure messages.
  std::string Dump() const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int columns_;
  int rows_;
};

inline constexpr int kGenerousMs = 30000;

// For a test that leaves the editor: each second of its countdown (and of
// its other pauses) a millisecond, so that no test sits out the five. The
// countdown is then over before the screen may show it: such a test looks
// for it in output().
inline const std::string kShortPauses = "TARVIK_TEST_SECOND_MS=1";

class ChildProgram {
 public:
  // Starts argv in a new pseudo-terminal of columns x rows: its stdin,
  // stdout and stderr and controlling terminal.
  static ChildProgram InPty(const std::vector<std::string>& argv, int columns = 80, int rows = 25,
                            const std::vector<std::string>& env = {});
  // Runs body in the child instead, with the pseudo-terminal set up as
  // for InPty; body ends the child with _exit.
  static ChildProgram InPtyRunning(const std::function<void()>& body, int columns = 80, int rows = 25);
  // Starts argv with stdin and stdout on childIn and childOut (-1 for
  // /dev/null; both are closed here), stderr to a pipe, and keepFd passed
  // on under its own number (and closed here). Output is read from
  // readFd, keys are sent to writeFd; both belong to the ChildProgram.
  static ChildProgram WithFds(const std::vector<std::string>& argv, int childIn, int childOut, int keepFd,
                              int readFd, int writeFd, bool utf8 = true, const std::vector<std::string>& env = {});

  ChildProgram(ChildProgram&& other) noexcept;
  ChildProgram& operator=(ChildProgram&&) = delete;
  ~ChildProgram();  // kills the program if it still runs

  void Send(std::string_view bytes);
  // Reads output into screen (through filter, if set) until done() or the
  // program ends or the deadline passes; done()'s last answer.
  bool WaitFor(const std::function<bool()>& done, int timeoutMs = kGenerousMs);
  bool WaitForText(std::string_view text, int timeoutMs = kGenerousMs);
  // Waits for the end, reading output meanwhile: the exit status, 128 +
  // signal if it was killed, -1 if it is still running at the deadline.
  int WaitExit(int timeoutMs = kGenerousMs);

  // The modes of the pseudo-terminal now, and as they were before the
  // program started.
  termios Modes() const;
  const termios& startModes() const { return startModes_; }
  void Resize(int columns, int rows);
  void Signal(int signo) const;
  // Closes our end: for a pty, the terminal hangs up.
  void CloseTerminal();

  EmulatedScreen& screen() { return *screen_; }
  const std::string& output() const { return output_; }  // every byte, unfiltered
  std::string errors();                                   // stderr, when not a pty
  pid_t pid() const { return pid_; }
  // Applied to output before it reaches the screen (telnet decoding).
  std::function<std::string(std::string_view)> filter;
  // Before the first wait: the terminal on the pty decodes UTF-8 or takes
  // single bytes as glyphs, and answers requests (a cursor position report
  // for ESC [ 6 n) or keeps quiet. By default it decodes UTF-8 and answers.
  void EmulateTerminal(bool utf8, bool answers);

 private:
  ChildProgram() = default;
  void ReadAvailable();

  pid_t pid_ = -1;
  int pidFd_ = -1;
  int readFd_ = -1;
  int writeFd_ = -1;
  bool readOpen_ = false;
  int slave_ = -1;   // kept open, so the pty's modes outlive the program
  int errFd_ = -1;
  int status_ = -1;
  bool exited_ = false;
  bool answers_ = false;  // the terminal's answers go back to the program
  int columns_ = 80;
  int rows_ = 25;
  std::string output_;
  std::string errors_;
  std::unique_ptr<EmulatedScreen> screen_;
  termios startModes_{};
};

bool SameModes(const termios& a, const termios& b);
