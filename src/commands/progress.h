// How far a long import or export has got, on stderr when it is a
// terminal: the records done (of the total, when it is known), the part
// done, and the records a second, at most ten times a second, on one line
// that is rubbed out at the end and before any other line on stderr.
// Nothing when stderr is no terminal, or when asked to be quiet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class Progress {
 public:
  // what: "import" or "export"; total: the records to do (0: not known).
  Progress(const char* what, bool quiet, std::uint64_t total);
  // The same shown whatever stderr is, timed by clock (milliseconds): for
  // the tests.
  Progress(const char* what, std::uint64_t total, std::function<std::int64_t()> clock);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The records to do, once they are known.
  void Total(std::uint64_t total) { total_ = total; }
  // done records, and the part done (0 to 1) when the total is not known
  // but the part is (bytes of a file read, say); negative: not known.
  void Update(std::uint64_t done, double part = -1);
  // Rubs the line out, for good.
  void Finish();

  // Rubs out the line of the progress shown now, if any, before another
  // line goes to stderr (the next update shows it again).
  static void RubOut();

 private:
  std::string what_;
  bool shown_;
  std::uint64_t total_;
  std::function<std::int64_t()> clock_;
  std::int64_t startMs_;
  std::int64_t lastMs_ = -1000;
};
