// `tarvik serve`: the user base as a local web page.
#pragma once

#include <string>

// argv[1] is "serve"; the exit status.
int RunServe(int argc, char** argv);
// Its lines in tarvik --help.
std::string ServeHelp();
