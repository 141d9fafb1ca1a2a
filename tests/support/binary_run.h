// Runs the built tarvik binary as a script or a cron job would: with input
// on its standard input, its output and errors captured, and any of its
// standard descriptors closed or pointed at a full disk.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct BinaryRun {
  std::vector<std::string> args;  // after the binary's name
  std::string input;              // its standard input, unless closed
  // full: /dev/full; brokenPipe: a pipe nobody reads any more.
  enum class Output { pipe, closed, full, brokenPipe };
  Output out = Output::pipe;
  bool closeIn = false;
  bool closeErr = false;
  // Run in the child just before the binary starts (to set a limit, drop
  // privileges); it ends the child with _exit on failure. The binary is
  // started from a descriptor, so another user needs no way to its path;
  // it does need one to the user base (WhyOthersCannotReach).
  std::function<void()> inChild;
};

struct BinaryResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

BinaryResult RunBinary(const BinaryRun& run);
// The same for a plain run: args, input, output and errors captured.
BinaryResult RunBinary(const std::vector<std::string>& args, const std::string& input = "");

// What a command's run said and came to.
using Outcome = BinaryResult;
// A plain run of args in which "{users}" stands for the user base users.
Outcome Tarvik(const std::vector<std::string>& args, const std::string& users = "", const std::string& input = "");
