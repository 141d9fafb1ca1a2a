#include "cli/program.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "cli/charset_choice.h"
#include "os/paths.h"
#include "cli/connection.h"
#include "cli/demo_writer.h"
#include "cli/dropfile.h"
#include "cli/options.h"
#include "cli/session.h"
#include "commands/commands.h"
#include "commands/standard_output.h"
#include "host/host.h"
#include "host/keys.h"
#include "store/user_base_file.h"
#include "journal/journal.h"
#include "records/quoted_input.h"
#include "records/user_record.h"
#include "web/serve_command.h"

#ifndef TARVIK_VERSION
#define TARVIK_VERSION "unknown"
#endif

namespace {

constexpr int kBadInput = 2;
constexpr std::size_t kDefaultRecordSize = kUserRecordSize;
constexpr long kMinimumEscDelayMs = 1;
constexpr long kMaximumEscDelayMs = 5000;

// One line on stderr naming the problem; the exit status for bad input.
int Fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", MessageLine("tarvik: " + message).c_str());
  return kBadInput;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow a symbolic link, so a dangling link counts as present; at users.bin it
// keeps FindPlaces from asking for a new demo base.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// dir must hold at least one character, because back() needs one. "bbs" becomes "bbs/", and "bbs/"
// stays as it is, so a file name can be appended directly.
std::string WithSeparator(std::string dir) {
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

// The checks of the options among themselves: an empty text when they go
// together, else the problem.
std::string CheckOptions(const Options& options) {
  if (options.users && options.demo) return "--users and --demo do not go together";
  if (!options.users && !options.demo) return "no user base: give --users FILE or --demo DIR (see --help)";
  // A demo base is opened with kUserRecordSize and its own directory serves as the system
  // directory, so both options would be without effect.
  if (options.demo && (options.recordSize || options.systemDir)) {
    return "--demo takes neither --record-size nor --system-dir";
  }
  // The limits are cast to long so that the comparison stays signed: a size of -1 is below the
  // minimum instead of turning into a huge unsigned number. An absent option is checked as the
  // default, which is the upper limit and passes.
  const long recordSize = options.recordSize.value_or(static_cast<long>(kDefaultRecordSize));
  if (recordSize < static_cast<long>(kMinimumRecordSize) || recordSize > static_cast<long>(kUserRecordSize)) {
    return "record size " + std::to_string(recordSize) + " is out of range " + std::to_string(kMinimumRecordSize) +
           ".." + std::to_string(kUserRecordSize);
  }
  if (options.node && (*options.node < 0 || *options.node > 65535)) {
    return "node " + std::to_string(*options.node) + " is out of range 0..65535";
  }
  if (options.escDelay && (*options.escDelay < kMinimumEscDelayMs || *options.escDelay > kMaximumEscDelayMs)) {
    return "escape delay " + std::to_string(*options.escDelay) + " ms is out of range " +
           std::to_string(kMinimumEscDelayMs) + ".." + std::to_string(kMaximumEscDelayMs);
  }
  return "";
}

// How the session comes to its charset: the option's, or the one `auto`
// picks, asking the terminal where it can. The terminal's own line drawing
// is looked up in terminfo for a tty (`auto` may pick it; for one that is
// asked, once its answer leaves the choice to it) and for --charset acs,
// which needs it. False with error set when acs is asked for and TERM has
// none.
bool PlanCharset(const Options& options, const Connection& connection, SessionCharset& charset, std::string& error) {
  charset.facts = FindTermFacts(connection.link);
  charset.ask = !options.charset && AsksTerminal(charset.facts);
  // A terminal that is asked is looked up in terminfo and the locale only
  // when its answer leaves the choice to them (RunSession).
  if (charset.ask) return true;
  const bool acsAsked = options.charset == Charset::acs;
  if (acsAsked || (!options.charset && connection.link == TerminalLink::tty)) charset.lineDrawing = TermLineDrawing();
  if (acsAsked && !charset.lineDrawing) {
    const char* term = std::getenv("TERM");
    error = term == nullptr || term[0] == '\0'
                ? std::string("--charset acs needs TERM to name the terminal, and it names none")
                : "--charset acs needs a terminal whose terminfo entry draws lines (smacs, rmacs, acsc); TERM " +
                      std::string(term) + " has none";
    return false;
  }
  charset.facts = FindCharsetFacts(connection.link, charset.lineDrawing.has_value());
  return true;
}

// Where the user base and the system directory are, and whether the demo
// still has to make its base.
struct Places {
  std::string usersPath;
  std::string systemPath;
  bool makeDemo = false;
};

bool FindPlaces(const Options& options, Places& places, std::string& error) {
  if (options.demo) {
    if (Exists(*options.demo) && !IsDirectory(*options.demo)) {
      error = *options.demo + " is not a directory";
      return false;
    }
    places.systemPath = WithSeparator(*options.demo);
    places.usersPath = places.systemPath + "users.bin";
    places.makeDemo = !Exists(places.usersPath);
  } else {
    places.usersPath = *options.users;
    places.systemPath = options.systemDir ? WithSeparator(*options.systemDir) : DirectoryOrHere(places.usersPath);
  }
  return true;
}

HostSettings Settings(const Options& options, const std::optional<DropFile>& drop, const Places& places,
                      const Connection& connection, const SessionCharset& charset) {
  HostSettings settings;
  settings.nodeNumber = static_cast<int>(options.node ? *options.node : (drop ? drop->node : 1));
  settings.systemPath = places.systemPath;
  // A terminal that is asked what it speaks answers once it is taken
  // (RunSession); until then, and for one never asked, the facts decide.
  settings.charset = options.charset ? *options.charset : AutoCharset(charset.facts, std::nullopt);
  // A door's caller is reached over a link that may split a key's bytes.
  settings.escapeDelayMs = options.escDelay ? static_cast<int>(*options.escDelay)
                           : connection.link == TerminalLink::tty ? kLocalEscapeDelayMs
                                                                  : kDoorEscapeDelayMs;
  return settings;
}

int Run(const Options& options, const StandardDescriptors& found) {
  std::string error = CheckOptions(options);
  if (!error.empty()) return Fail(error);

  std::optional<DropFile> drop;
  if (options.dropfile) {
    drop = ReadDropFile(*options.dropfile, error);
    if (!drop) return Fail(error);
  }

  Places places;
  if (!FindPlaces(options, places, error)) return Fail(error);
  std::unique_ptr<FileUserBase> users;
  if (!places.makeDemo) {
    const long recordSize = options.recordSize.value_or(static_cast<long>(kDefaultRecordSize));
    users = FileUserBase::Open(places.usersPath, static_cast<std::size_t>(recordSize), error);
    if (!users) return Fail(error);
  }
  if (!options.demo && !IsDirectory(places.systemPath)) {
    const std::string named = options.systemDir ? *options.systemDir : places.systemPath;
    return Fail("system directory " + QuotedInput(named) + (Exists(named) ? " is not a directory" : " does not exist"));
  }

  Connection connection;
  if (!ChooseConnection(drop, connection, error)) return Fail(error);
  SessionCharset charset;
  if (!PlanCharset(options, connection, charset, error)) return Fail(error);
  // A door on a pipe shows the screen on standard output: closed, there is
  // nobody to show it to. (A closed input reads as none, as a hangup.)
  if (connection.link == TerminalLink::pipe && found.outputClosed) return Fail("standard output is closed");

  if (places.makeDemo) {
    if (!MakeDemoBase(*options.demo, places.usersPath, error)) return Fail(error);
    users = FileUserBase::Open(places.usersPath, kUserRecordSize, error);
    if (!users) return Fail(error);
  }

  // Every save is journalled; what a crash left unfinished is settled
  // before the first record is read.
  const HostSettings settings = Settings(options, drop, places, connection, charset);
  for (const std::string& line :
       users->AttachJournal(places.systemPath + Journal::kFileName, "screen", settings.nodeNumber)) {
    std::fprintf(stderr, "%s\n", MessageLine("tarvik: " + line).c_str());
  }

  return RunSession(connection, settings, *users, charset);
}

}  // namespace

int RunProgram(int argc, char** argv, const StandardDescriptors& found) {
  if (found.outputClosed) StandardOutputWasClosed();
  if (argc > 1 && IsCommandName(argv[1])) return RunCommand(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "serve") == 0) return RunServe(argc, argv);
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return Fail(error);
  if (options.help) {
    Out(kUsage);
    Out(CommandsHelp());
    Out(ServeHelp());
    return FinishOutput(0);
  }
  if (options.version) {
    Out(std::string("tarvik ") + TARVIK_VERSION + "\njournal format " + std::to_string(Journal::kFormatVersion) +
        " (entries of formats 1 and 2 are read too)\n");
    return FinishOutput(0);
  }
  try {
    return Run(options, found);
  } catch (const std::exception& failure) {
    return Fail(failure.what());
  }
}
