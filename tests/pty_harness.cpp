/*
 * Runs a program as a child process, on a pseudo-terminal or on descriptors the caller hands in,
 * and plays the terminal at the other end. ReadAvailable keeps the child's bytes raw in output_
 * and feeds them to a libvterm screen, whose replies go back to the child when answers_ is set.
 * Nothing reads in the background: output arrives only while a caller is in a method that reads,
 * and an exit is noticed only in WaitFor, which reaps the child and sets exited_ and status_. A
 * ChildProgram owns its child and its descriptors, and its destructor kills a child not yet
 * reaped.
 */
#include "pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

EmulatedScreen::EmulatedScreen(int columns, int rows, bool utf8) : columns_(columns), rows_(rows) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm wants a screen reset before its first use; the 1 asks for a hard reset, which clears
  // it too.
  vterm_screen_reset(screen_, 1);
}

// This frees screen_ as well, which belongs to vt_.
EmulatedScreen::~EmulatedScreen() { vterm_free(vt_); }

void EmulatedScreen::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string EmulatedScreen::TakeAnswers() {
  // Sized to what is pending, then cut to what was read. Reading empties libvterm's buffer, so
  // each reply is handed out once.
  std::string answers(vterm_output_get_buffer_current(vt_), '\0');
  answers.resize(vterm_output_read(vt_, answers.data(), answers.size()));
  return answers;
}

void EmulatedScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vt_, rows, columns);
}

std::string EmulatedScreen::Row(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell cell{};
    // Rows count from 1 here and from 0 in libvterm.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
    const std::uint32_t c = cell.chars[0];
    // A cell never written holds 0; a blank in its place keeps the columns aligned and lets a
    // search match across it.
    if (c == 0) {
      text.push_back(' ');
    } else if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // Two bytes of UTF-8: U+00E9 gives C3 A9.
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Three bytes of UTF-8: U+2550, a double frame line, gives E2 95 90.
      text.push_back(static_cast<char>(0xE0 | (c >> 12)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

// Each row is searched on its own, so text that wraps onto the next row is not found.
bool EmulatedScreen::Contains(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string EmulatedScreen::Dump() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += Row(row) + "|\n";
  return text;
}

namespace {

// The pointers lead into strings, which must stay alive and unchanged while they are used; the
// null at the end is what execve needs to find the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The test's environment with a plain xterm in a UTF-8 locale, and extra.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("TERM=", 0) == 0 || entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("TERM=xterm");
  env.push_back("LC_ALL=C.UTF-8");
  for (const std::string& e : extra) {
    // The name keeps its '=', so "TERM=vt100" replaces TERM but leaves TERMINFO alone. Each extra
    // entry must have the form NAME=value.
    const std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& entry) { return entry.rfind(name, 0) == 0; });
    env.push_back(e);
  }
  return env;
}

// The descriptor becomes readable when the process ends, so WaitFor can poll for output and exit
// together.
int PidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

ChildProgram ChildProgram::InPty(const std::vector<std::string>& argv, int columns, int rows,
                                 const std::vector<std::string>& env) {
  // The lists are built before the fork, so the child has only to call execve; it exits with 127
  // if that fails.
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = Environment(env);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(environment);
  return InPtyRunning(
      [&] {
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
      },
      columns, rows);
}

ChildProgram ChildProgram::InPtyRunning(const std::function<void()>& body, int columns, int rows) {
  ChildProgram child;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  ::tcgetattr(slave, &child.startModes_);
  // The modes were read just before this, so startModes_ holds them as they were before the child
  // could change them.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(master);
    // Starts a new session with the pty as controlling terminal and as descriptors 0 to 2.
    if (::login_tty(slave) != 0) ::_exit(126);
    body();
    ::_exit(127);
  }
  child.pid_ = pid;
  child.pidFd_ = PidFd(pid);
  child.readFd_ = child.writeFd_ = master;
  child.readOpen_ = true;
  // Kept open so that Modes works after the child has gone. The master therefore reports no end of
  // file at the child's exit, which pidFd_ has to tell instead.
  child.slave_ = slave;
  SetNonBlocking(master);
  child.screen_ = std::make_unique<EmulatedScreen>(columns, rows, true);
  child.answers_ = true;
  child.columns_ = columns;
  child.rows_ = rows;
  return child;
}

void ChildProgram::EmulateTerminal(bool utf8, bool answers) {
  // The new screen starts blank; output read earlier is not fed to it again.
  screen_ = std::make_unique<EmulatedScreen>(columns_, rows_, utf8);
  answers_ = answers;
}

ChildProgram ChildProgram::WithFds(const std::vector<std::string>& argv, int childIn, int childOut, int keepFd,
                                   int readFd, int writeFd, bool utf8, const std::vector<std::string>& env) {
  ChildProgram child;
  int errPipe[2];
  // Both ends close at the exec; the copy dup2 makes as descriptor 2 does not carry the flag and
  // stays.
  if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = Environment(env);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(environment);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();  // no controlling terminal: the test's own stays out of it
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(childIn >= 0 ? childIn : null, 0);
    ::dup2(childOut >= 0 ? childOut : null, 1);
    ::dup2(errPipe[1], 2);
    // Clears close-on-exec, so the program inherits this descriptor under the same number.
    if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(errPipe[1]);
  // The child has its own copies. Were these left open, the other ends would not see end of file
  // when the child closes its own.
  for (int fd : {childIn, childOut, keepFd}) {
    if (fd >= 0) ::close(fd);
  }
  child.pid_ = pid;
  child.pidFd_ = PidFd(pid);
  child.readFd_ = readFd;
  child.writeFd_ = writeFd;
  child.readOpen_ = readFd >= 0;
  child.errFd_ = errPipe[0];
  if (readFd >= 0) SetNonBlocking(readFd);
  SetNonBlocking(child.errFd_);
  child.screen_ = std::make_unique<EmulatedScreen>(80, 25, utf8);
  return child;
}

ChildProgram::ChildProgram(ChildProgram&& other) noexcept
    : filter(std::move(other.filter)),
      pid_(other.pid_),
      pidFd_(other.pidFd_),
      readFd_(other.readFd_),
      writeFd_(other.writeFd_),
      readOpen_(other.readOpen_),
      slave_(other.slave_),
      errFd_(other.errFd_),
      status_(other.status_),
      exited_(other.exited_),
      answers_(other.answers_),
      columns_(other.columns_),
      rows_(other.rows_),
      output_(std::move(other.output_)),
      errors_(std::move(other.errors_)),
      screen_(std::move(other.screen_)),
      startModes_(other.startModes_) {
  // The destructor of the moved-from object must neither kill the child nor close descriptors that
  // now belong to this one.
  other.pid_ = -1;
  other.pidFd_ = other.readFd_ = other.writeFd_ = other.slave_ = other.errFd_ = -1;
}

ChildProgram::~ChildProgram() {
  // The test for a positive pid matters: kill with -1 would signal every process it may reach.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {pidFd_, readFd_, slave_, errFd_}) {
    if (fd >= 0) ::close(fd);
  }
  if (writeFd_ >= 0 && writeFd_ != readFd_) ::close(writeFd_);
}

void ChildProgram::Send(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(writeFd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // Reading may itself call Send with the screen's replies.
      ReadAvailable();  // the program may be blocked writing to us
      continue;
    }
    if (n <= 0) throw std::runtime_error("cannot send keys to the program");
    done += static_cast<std::size_t>(n);
  }
}

void ChildProgram::ReadAvailable() {
  char buffer[8192];
  while (readOpen_) {
    const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      output_.append(bytes);
      // The filter changes only what the screen sees; output_ has the bytes as they came.
      screen_->Feed(filter ? std::string_view(filter(bytes)) : bytes);
      // Taken even when they are not sent, so that old replies do not pile up.
      const std::string answers = screen_->TakeAnswers();
      if (answers_ && !answers.empty()) Send(answers);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    readOpen_ = false;  // end of file, or the pty's other side is gone
  }
  while (errFd_ >= 0) {
    const ssize_t n = ::read(errFd_, buffer, sizeof buffer);
    if (n > 0) {
      errors_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      ::close(errFd_);
      // With -1 later reads stop and poll passes over the entry.
      errFd_ = -1;
    }
    break;
  }
}

bool ChildProgram::WaitFor(const std::function<bool()>& done, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (exited_) {
      // Output can outlast the child, so what is left is read before the last check.
      ReadAvailable();
      return done();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return done();
    pollfd fds[3] = {{readOpen_ ? readFd_ : -1, POLLIN, 0}, {errFd_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 3, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    ReadAvailable();
    if (fds[2].revents != 0) {
      int status = 0;
      if (::waitpid(pid_, &status, 0) == pid_) {
        exited_ = true;
        // As a shell reports it: exit 2 gives 2, death by SIGKILL (9) gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The child may have written between the read above and its exit.
        ReadAvailable();
      }
    }
  }
}

bool ChildProgram::WaitForText(std::string_view text, int timeoutMs) {
  return WaitFor([&] { return screen_->Contains(text); }, timeoutMs);
}

int ChildProgram::WaitExit(int timeoutMs) {
  WaitFor([&] { return exited_; }, timeoutMs);
  // -1 means it was still running at the timeout; it is not stopped here.
  return exited_ ? status_ : -1;
}

termios ChildProgram::Modes() const {
  termios modes{};
  ::tcgetattr(slave_, &modes);
  return modes;
}

void ChildProgram::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(readFd_, TIOCSWINSZ, &size);
  columns_ = columns;
  rows_ = rows;
  // The child learns the size from the ioctl, the emulator from this call; both must agree or the
  // drawing is misplaced.
  screen_->Resize(columns, rows);
}

void ChildProgram::Signal(int signo) const { ::kill(pid_, signo); }

void ChildProgram::CloseTerminal() {
  // With a separate write end only that is closed: the child sees its input end, and its output
  // can still be read. On a pty the one master goes, which hangs up the terminal.
  if (writeFd_ >= 0 && writeFd_ != readFd_) {
    ::close(writeFd_);
  } else {
    ::close(readFd_);
    readFd_ = -1;
    readOpen_ = false;
  }
  writeFd_ = -1;
}

std::string ChildProgram::errors() {
  // Fetches what has come since the last read. A child on a pty has its stderr in output_ instead.
  ReadAvailable();
  return errors_;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}
