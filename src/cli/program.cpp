#include "cli/program.h"

#include <langinfo.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/demo_base.h"
#include "cli/dropfile.h"
#include "host/charset_probe.h"
#include "host/host.h"
#include "host/renderer.h"
#include "host/run_module.h"
#include "host/telnet.h"
#include "host/terminal.h"
#include "host/user_base_file.h"
#include "records/user_record.h"

#ifndef TARVIK_VERSION
#define TARVIK_VERSION "unknown"
#endif

namespace {

constexpr char kUsage[] =
    "usage: tarvik --users FILE [--record-size N] [--system-dir DIR] [--node N]\n"
    "              [--charset CHARSET] [--dropfile FILE]\n"
    "       tarvik --demo DIR [--node N] [--charset CHARSET] [--dropfile FILE]\n"
    "       tarvik --help | --version\n"
    "\n"
    "Browse and edit the user records of a BBS user base.\n"
    "\n"
    "  --users FILE        the user base: a file of fixed-length user records\n"
    "  --record-size N     bytes per record, 892 to 1331 (default 1331)\n"
    "  --system-dir DIR    where the node's activity file USERDOES.<node> goes\n"
    "                      (default: the user base's directory)\n"
    "  --node N            the node number, 0 to 65535 (default 1)\n"
    "  --charset CHARSET   how the terminal is sent code page 437: utf8, cp437\n"
    "                      (the bytes themselves), ascii (+ - | = for lines, the\n"
    "                      nearest letter or ? for the rest) or auto (default):\n"
    "                      cp437 for BBS terminals (TERM syncterm, ansi-bbs, ansi,\n"
    "                      scoansi, pcansi) and telnet doors; otherwise the\n"
    "                      terminal is asked whether it speaks UTF-8 (an e-acute\n"
    "                      printed, the cursor position read back, the line\n"
    "                      erased); without an answer in 100 ms, and for a door\n"
    "                      on a pipe, the locale decides: utf8 in a UTF-8 locale,\n"
    "                      cp437 otherwise\n"
    "  --dropfile FILE     run as a door: read DOOR32.SYS or DOOR.SYS for the node\n"
    "                      and the connection (standard input and output, or a\n"
    "                      telnet socket); --node given as well wins\n"
    "  --demo DIR          run on DIR/users.bin, made with the demo user base if\n"
    "                      missing; DIR is the system directory\n"
    "  --help, --version   this text, the version\n"
    "\n"
    "Keys: 8/2 (or Up/Down) one record back/on, 9/3 (PgUp/PgDn) ten, 7/1\n"
    "(Home/End) first/last, Enter edits, Escape leaves. Ctrl-L repaints.\n";

constexpr int kBadInput = 2;
constexpr std::size_t kDefaultRecordSize = kUserRecordSize;

struct Options {
  std::optional<std::string> users;
  std::optional<std::string> demo;
  std::optional<std::string> systemDir;
  std::optional<std::string> dropfile;
  std::optional<long> recordSize;
  std::optional<long> node;
  std::optional<Charset> charset;  // empty: chosen as auto does
  bool charsetGiven = false;
  bool help = false;
  bool version = false;
};

// One line on stderr naming the problem; the exit status for bad input.
int Fail(const std::string& message) {
  std::fprintf(stderr, "tarvik: %s\n", message.c_str());
  return kBadInput;
}

// A decimal number, optionally signed, that fits a long.
std::optional<long> Decimal(const std::string& text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      error = "unexpected argument '" + arg + "' (see --help)";
      return false;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const bool known = name == "--users" || name == "--demo" || name == "--system-dir" || name == "--dropfile" ||
                       name == "--record-size" || name == "--node" || name == "--charset";
    if (!known) {
      error = "unknown option " + name + " (see --help)";
      return false;
    }
    if (!value) {
      if (i + 1 >= argc) {
        error = "option " + name + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    auto text = [&](std::optional<std::string>& slot) {
      if (slot) {
        error = "option " + name + " is given twice";
        return false;
      }
      if (value->empty()) {
        error = "option " + name + " needs a value";
        return false;
      }
      slot = *value;
      return true;
    };
    auto number = [&](std::optional<long>& slot) {
      if (slot) {
        error = "option " + name + " is given twice";
        return false;
      }
      slot = Decimal(*value);
      if (!slot) error = "option " + name + " needs a whole number, not '" + *value + "'";
      return slot.has_value();
    };
    bool ok = true;
    if (name == "--users") ok = text(options.users);
    if (name == "--demo") ok = text(options.demo);
    if (name == "--system-dir") ok = text(options.systemDir);
    if (name == "--dropfile") ok = text(options.dropfile);
    if (name == "--record-size") ok = number(options.recordSize);
    if (name == "--node") ok = number(options.node);
    if (name == "--charset") {
      if (options.charsetGiven) {
        error = "option --charset is given twice";
        return false;
      }
      options.charsetGiven = true;
      if (*value == "utf8" || *value == "utf-8" || *value == "UTF-8") {
        options.charset = Charset::utf8;
      } else if (*value == "cp437") {
        options.charset = Charset::cp437;
      } else if (*value == "ascii") {
        options.charset = Charset::ascii;
      } else if (*value != "auto") {
        error = "option --charset takes auto, utf8, cp437 or ascii, not '" + *value + "'";
        return false;
      }
    }
    if (!ok) return false;
  }
  return true;
}

// The charset a terminal most likely wants: BBS terminals take code page
// 437 as it is; others say what they speak when asked (askTerminal, if
// given), and those that do not answer follow the locale.
Charset DefaultCharset(const std::function<std::optional<Charset>()>& askTerminal) {
  if (const char* term = std::getenv("TERM")) {
    const std::string_view t = term;
    if (t == "syncterm" || t == "ansi-bbs" || t == "ansi" || t == "scoansi" || t == "pcansi") return Charset::cp437;
  }
  if (askTerminal) {
    if (const std::optional<Charset> answer = askTerminal()) return *answer;
  }
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  return utf8 ? Charset::utf8 : Charset::cp437;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The directory part of path, with its trailing separator.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

std::string WithSeparator(std::string dir) {
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

// Writes the demo user base to path, whole or not at all.
bool WriteDemoBase(const std::string& path, std::string& error) {
  const std::string temporary = path + ".new";
  std::FILE* out = std::fopen(temporary.c_str(), "wbx");
  if (out == nullptr) {
    error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  for (const UserRecord& record : DemoUserBase()) {
    ok = ok && std::fwrite(record.Bytes(), 1, kUserRecordSize, out) == kUserRecordSize;
  }
  ok = std::fflush(out) == 0 && ok;
  ok = ::fsync(::fileno(out)) == 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    error = "cannot write the demo user base " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
  }
  return ok;
}

// How the program reaches its sysop.
struct Connection {
  TerminalLink link = TerminalLink::tty;
  int inFd = STDIN_FILENO;
  int outFd = STDOUT_FILENO;
};

// The terminal to run on, checked before anything is changed.
bool ChooseConnection(const std::optional<DropFile>& drop, Connection& connection, std::string& error) {
  if (drop && drop->connection == DropFile::Connection::telnetSocket) {
    struct stat st {};
    int type = 0;
    socklen_t length = sizeof type;
    if (::fstat(drop->socket, &st) != 0 || !S_ISSOCK(st.st_mode) ||
        ::getsockopt(drop->socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
      error = "the drop file's socket handle " + std::to_string(drop->socket) + " is not an open stream socket";
      return false;
    }
    connection = Connection{TerminalLink::telnet, drop->socket, drop->socket};
    return true;
  }
  const bool inTty = ::isatty(STDIN_FILENO) != 0;
  const bool outTty = ::isatty(STDOUT_FILENO) != 0;
  if (drop && !(inTty && outTty)) {
    // A door on a pipe: the screen is 80x25 and there are no modes to set.
    connection = Connection{TerminalLink::pipe, STDIN_FILENO, STDOUT_FILENO};
    return true;
  }
  if (!inTty) {
    error = "standard input is not a terminal";
    return false;
  }
  if (!outTty) {
    error = "standard output is not a terminal";
    return false;
  }
  int columns = 0;
  int rows = 0;
  if (TerminalSize(STDOUT_FILENO, columns, rows) && (columns < kMinimumColumns || rows < kMinimumRows)) {
    error = "the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) + "; tarvik needs at least " +
            std::to_string(kMinimumColumns) + "x" + std::to_string(kMinimumRows);
    return false;
  }
  connection = Connection{TerminalLink::tty, STDIN_FILENO, STDOUT_FILENO};
  return true;
}

int Run(const Options& options) {
  std::string error;
  if (options.users && options.demo) return Fail("--users and --demo do not go together");
  if (!options.users && !options.demo) return Fail("no user base: give --users FILE or --demo DIR (see --help)");
  if (options.demo && (options.recordSize || options.systemDir)) {
    return Fail("--demo takes neither --record-size nor --system-dir");
  }
  const long recordSize = options.recordSize.value_or(static_cast<long>(kDefaultRecordSize));
  if (recordSize < static_cast<long>(kMinimumRecordSize) || recordSize > static_cast<long>(kUserRecordSize)) {
    return Fail("record size " + std::to_string(recordSize) + " is out of range " +
                std::to_string(kMinimumRecordSize) + ".." + std::to_string(kUserRecordSize));
  }
  if (options.node && (*options.node < 0 || *options.node > 65535)) {
    return Fail("node " + std::to_string(*options.node) + " is out of range 0..65535");
  }

  std::optional<DropFile> drop;
  if (options.dropfile) {
    drop = ReadDropFile(*options.dropfile, error);
    if (!drop) return Fail(error);
  }

  // Where the user base is, and whether the demo still has to make it.
  std::string usersPath;
  std::string systemPath;
  bool makeDemo = false;
  if (options.demo) {
    const std::string dir = WithSeparator(*options.demo);
    if (Exists(*options.demo) && !IsDirectory(*options.demo)) return Fail(*options.demo + " is not a directory");
    usersPath = dir + "users.bin";
    systemPath = dir;
    makeDemo = !Exists(usersPath);
  } else {
    usersPath = *options.users;
    systemPath = options.systemDir ? WithSeparator(*options.systemDir) : DirectoryOf(usersPath);
  }

  std::unique_ptr<FileUserBase> users;
  if (!makeDemo) {
    users = FileUserBase::Open(usersPath, static_cast<std::size_t>(recordSize), error);
    if (!users) return Fail(error);
  }
  if (!options.demo && !IsDirectory(systemPath)) {
    const std::string named = options.systemDir ? *options.systemDir : systemPath;
    return Fail("system directory " + named + (Exists(named) ? " is not a directory" : " does not exist"));
  }

  Connection connection;
  if (!ChooseConnection(drop, connection, error)) return Fail(error);

  if (makeDemo) {
    std::error_code made;
    std::filesystem::create_directories(*options.demo, made);
    if (made) return Fail("cannot create " + *options.demo + ": " + made.message());
    if (!WriteDemoBase(usersPath, error)) return Fail(error);
    users = FileUserBase::Open(usersPath, kUserRecordSize, error);
    if (!users) return Fail(error);
  }

  HostSettings settings;
  settings.nodeNumber = static_cast<int>(options.node ? *options.node : (drop ? drop->node : 1));
  settings.systemPath = systemPath;

  Terminal terminal(connection.inFd, connection.outFd, connection.link);
  if (!terminal.Start(error)) return Fail(error);
  int status = 0;
  try {
    TerminalInput terminalInput(terminal);
    // Keys typed while the terminal was asked its charset, kept for the module.
    std::string typedMeanwhile;
    auto askTerminal = [&]() {
      CharsetProbe probe = ProbeCharset([&terminal](std::string_view bytes) { terminal.Write(bytes); },
                                        terminalInput, SteadyMilliseconds);
      typedMeanwhile = std::move(probe.typed);
      return probe.charset;
    };
    // A telnet caller's terminal is a BBS terminal, whatever our locale; a
    // tty is asked what it speaks once it is in raw mode.
    settings.charset = options.charset ? *options.charset
                       : connection.link == TerminalLink::telnet
                           ? Charset::cp437
                           : DefaultCharset(connection.link == TerminalLink::tty
                                                ? std::function<std::optional<Charset>()>(askTerminal)
                                                : nullptr);
    ReplayedInput replayedInput(typedMeanwhile, terminalInput);
    const bool telnetLink = connection.link == TerminalLink::telnet;
    Renderer renderer(settings.charset, [&terminal, telnetLink](std::string_view bytes) {
      if (telnetLink) {
        terminal.Write(TelnetEscape(bytes));
      } else {
        terminal.Write(bytes);
      }
    });
    Screen screen;
    TelnetInput telnetInput(terminalInput);
    ByteSource& input = telnetLink ? static_cast<ByteSource&>(telnetInput) : replayedInput;
    TerminalClock clock(terminal);
    terminal.Attach(renderer, screen);
    Host host(screen, input, clock, renderer, *users, settings);
    status = RunModule(host);
    terminal.Restore();
  } catch (const Hangup& hangup) {
    terminal.Restore();
    status = hangup.exitStatus;
  } catch (const std::exception& failure) {
    terminal.Restore();
    std::fprintf(stderr, "tarvik: %s\n", failure.what());
    status = 1;
  } catch (...) {
    terminal.Restore();
    std::fprintf(stderr, "tarvik: stopped by an unexpected failure\n");
    status = 1;
  }
  return status;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return Fail(error);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("tarvik %s\n", TARVIK_VERSION);
    return 0;
  }
  try {
    return Run(options);
  } catch (const std::exception& failure) {
    return Fail(failure.what());
  }
}
