/*
 * Declares the shared options with CLI11, whose parse refuses a missing user base or a number out
 * of range, then settles after parsing what needs the file system or another option's value.
 */
#include "commands/base_options.h"

#include <sys/stat.h>

#include "os/paths.h"
#include "os/system_calls.h"
#include "records/quoted_input.h"

namespace {

// A path that stat fails on counts as no directory, so a missing one is refused too.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return SystemCalls::Posix().Stat(path.c_str(), st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void AddBaseOptions(CLI::App& app, BaseOptions& base) {
  app.add_option("--users", base.users, "the user base: a file of fixed-length user records")
      ->required()
      ->type_name("FILE");
  app.add_option("--record-size", base.recordSize, "bytes per record, 892 to 1331 (default 1331)")
      ->type_name("N")
      ->check(CLI::Range(static_cast<long>(kMinimumRecordSize), static_cast<long>(kUserRecordSize)).description(""));
  app.add_option("--system-dir", base.systemDir, "the system directory (default: the user base's directory)")
      ->type_name("DIR");
  app.add_option("--node", base.node, "the node number, 0 to 65535 (default 1)")
      ->type_name("N")
      ->check(CLI::Range(0L, 65535L).description(""));
}

bool FinishBaseOptions(BaseOptions& base, std::string& why) {
  // required() asks only that the option be given; an empty value is caught here.
  if (base.users.empty()) {
    why = "option --users needs a value";
    return false;
  }
  if (!base.systemDir.empty()) {
    if (!IsDirectory(base.systemDir)) {
      why = "system directory " + QuotedInput(base.systemDir) + " is not a directory";
      return false;
    }
    // /srv/bbs becomes /srv/bbs/; back() relies on the string not being empty, as tested above.
    if (base.systemDir.back() != '/') base.systemDir.push_back('/');
  } else {
    base.systemDir = DirectoryOrHere(base.users);
  }
  return true;
}
