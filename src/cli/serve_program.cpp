// `tarvik serve` in the tarvik program: it runs tarvik-serve, the program
// with the web server and its libraries (web/serve_main.cpp), with the
// same arguments and the standard descriptors as they were given. That
// program is beside this one in a build, and in ../libexec/tarvik where
// make install puts it.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "web/serve_command.h"

int RunServe(int /*argc*/, char** argv) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
  dir.erase(dir.find_last_of('/') + 1);
  for (const std::string& program : {dir + "tarvik-serve", dir + "../libexec/tarvik/tarvik-serve"}) {
    if (dir.empty() || ::access(program.c_str(), X_OK) != 0) continue;
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "tarvik: serve cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 2;
  }
  std::fprintf(stderr, "tarvik: serve needs the program tarvik-serve beside tarvik or in ../libexec/tarvik (make "
                       "install puts it there)\n");
  return 2;
}
