// Puts the demo user base on disk for `tarvik --demo DIR`.
#pragma once

#include <string>

// Creates dir if it is missing (its parent must exist) and writes the demo
// user base to usersPath in it, whole or not at all: the records go to a
// file of a name of its own in dir first, renamed into place once synced.
// False with error set on failure; nothing is left behind then but a
// directory made here.
bool MakeDemoBase(const std::string& dir, const std::string& usersPath, std::string& error);
