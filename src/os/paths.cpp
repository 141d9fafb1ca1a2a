/*
 * Splits paths by their last slash alone, and asks the system only to resolve links.
 */
#include "os/paths.h"

#include <cstdlib>

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "a/b" gives "a/", and "/b" gives "/".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DirectoryOrHere(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  return dir.empty() ? "./" : dir;
}

std::string ResolvedPath(const std::string& path) {
  // Given nullptr, realpath allocates the result, hence the free.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string name = resolved;
  std::free(resolved);
  return name;
}
