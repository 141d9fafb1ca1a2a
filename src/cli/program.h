#pragma once

// The tarvik program: options, start-up checks, the terminal, the module.
int RunProgram(int argc, char** argv);
