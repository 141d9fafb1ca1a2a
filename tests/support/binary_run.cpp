/*
 * Forks and executes the built binary and gathers its exit status, standard output and standard
 * error. Input reaches the child through a temporary file, while both outputs come back over pipes
 * that one poll loop drains together, so a child filling one pipe cannot stall while the parent
 * waits on the other. The shorter entry points end in the one that takes a BinaryRun: Tarvik puts
 * in the user base's path, then the args-and-input form builds a plain run.
 */
#include "support/binary_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "test_host.h"

extern char** environ;

namespace {

// Does one read per call, once poll has reported the descriptor. End of file, or an error other
// than EINTR, closes it and sets the caller's own variable to -1, which ends that stream in
// RunBinary's loop.
void ReadInto(int& fd, std::string& text) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

BinaryResult RunBinary(const BinaryRun& run) {
  TempDir dir;
  const std::string inputPath = dir.path() + "input";
  WriteFileBytes(inputPath, std::vector<std::uint8_t>(run.input.begin(), run.input.end()));
  std::vector<std::string> args = {TARVIK_BINARY};
  args.insert(args.end(), run.args.begin(), run.args.end());
  // Started from a descriptor opened here, so that a run as another user
  // (inChild) needs no way to the binary's directory: a checkout may sit
  // in a directory only its owner can enter.
  const int binary = ::open(TARVIK_BINARY, O_RDONLY | O_CLOEXEC);
  if (binary < 0) throw std::runtime_error("cannot open " + std::string(TARVIK_BINARY));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (run.out == BinaryRun::Output::brokenPipe) {
    ::close(out[0]);  // before the child exists: its first write finds no reader
    out[0] = -1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();
    const int in = ::open(inputPath.c_str(), O_RDONLY);
    const int full = ::open("/dev/full", O_WRONLY);
    ::dup2(in, 0);
    ::dup2(run.out == BinaryRun::Output::full ? full : out[1], 1);
    ::dup2(err[1], 2);
    if (run.closeIn) ::close(0);
    if (run.out == BinaryRun::Output::closed) ::close(1);
    if (run.closeErr) ::close(2);
    // The test spares a descriptor that landed on 0, 1 or 2 itself, and skips the -1 of a failed
    // open.
    for (int fd : {in, full}) {
      if (fd > 2) ::close(fd);
    }
    if (run.inChild) run.inChild();
    ::fexecve(binary, argv.data(), environ);
    ::_exit(127);
  }
  ::close(binary);
  ::close(out[1]);
  ::close(err[1]);
  BinaryResult result;
  int fds[2] = {out[0], err[0]};
  while (fds[0] >= 0 || fds[1] >= 0) {
    // poll passes over a negative descriptor, so a finished stream can keep its slot. The 60000 ms
    // limit one silent wait, not the whole run.
    pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (::poll(polled, 2, 60000) <= 0) {
      ::kill(pid, SIGKILL);  // a child that hangs fails its test
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        ReadInto(fds[i], i == 0 ? result.out : result.err);
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

BinaryResult RunBinary(const std::vector<std::string>& args, const std::string& input) {
  BinaryRun run;
  run.args = args;
  run.input = input;
  return RunBinary(run);
}

Outcome Tarvik(const std::vector<std::string>& args, const std::string& users, const std::string& input) {
  std::vector<std::string> expanded;
  for (std::string arg : args) {
    // The search restarts at the front after each replacement, so users must not contain the
    // marker itself.
    for (std::size_t at; (at = arg.find("{users}")) != std::string::npos;) arg.replace(at, 7, users);
    expanded.push_back(std::move(arg));
  }
  return RunBinary(expanded, input);
}
