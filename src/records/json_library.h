// simdjson, the parser of JSON Lines input, is opened the first time a
// line is read rather than at every start of the program (see
// json_library.cpp).
#pragma once

#include <string>

// Whether the parser's library is open (opening it the first time); false
// with why set when it cannot be.
bool JsonLibraryOpen(std::string& why);
