// The scripting commands: tarvik show, list, export, import, set, history,
// undo, settle, journal trim, fields. They work on the same user-base code
// as the editor and never draw a screen.
// A command is a file of its own (show.cpp, import.cpp ...) that defines
// its row of the table, and one line in the table in commands.cpp.
#pragma once

#include <string>

// Whether argument (argv[1]) names a command.
bool IsCommandName(const char* argument);
// Runs the command argv[1] names with the options after it; the exit status:
// 0 all done, 1 some lines refused, 2 bad options or a base that cannot be
// opened.
int RunCommand(int argc, char** argv);
// The commands' part of tarvik --help: each command with its arguments and
// what it does.
std::string CommandsHelp();
