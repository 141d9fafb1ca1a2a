// Paths as the files' code takes them apart and names them.
#pragma once

#include <string>

// The directory part of path, with its separator ("" for a path without
// one: the working directory).
std::string DirectoryOf(const std::string& path);
// The same, "./" for a path without one.
std::string DirectoryOrHere(const std::string& path);
// path absolute, its links resolved; path as given when it cannot be
// resolved (it is not there, say).
std::string ResolvedPath(const std::string& path);
