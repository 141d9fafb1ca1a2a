#pragma once

#include "cli/standard_descriptors.h"

// The tarvik program: options, start-up checks, the terminal, the module;
// found says which standard descriptors were closed at the start (and are
// /dev/null now).
int RunProgram(int argc, char** argv, const StandardDescriptors& found = {});
