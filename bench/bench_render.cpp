// The renderer against ncurses and against a naive full repaint, on the
// record views of the demo base: the bytes a navigation key (one record to
// the next) costs, and the CPU time of one flush.
#include <benchmark/benchmark.h>

#define NCURSES_WIDECHAR 1
#include <ncurses.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_host.h"
#include "host/line_drawing.h"
#include "host/renderer.h"
#include "records/cp437.h"

namespace {

using bench::DemoScreens;

// What a renderer without memory sends: every cell of every row, its
// colour selected whenever it changes, then the cursor.
std::string NaiveRepaint(const Screen& screen) {
  std::string out = "\x1b[H";
  int colour = -1;
  for (int row = 1; row <= kScreenRows; ++row) {
    out += "\x1b[" + std::to_string(row) + ";1H";
    // The last cell is left alone: writing it would scroll some terminals.
    const int last = row == kScreenRows ? kScreenColumns - 1 : kScreenColumns;
    for (int column = 1; column <= last; ++column) {
      const Cell& cell = screen.At(column, row);
      if (cell.colour != colour) {
        colour = cell.colour;
        out += "\x1b[0;1;3" + std::to_string(colour) + ";40m";
      }
      AppendUtf8(out, Cp437ToUnicode(cell.glyph));
    }
  }
  out += "\x1b[" + std::to_string(screen.CursorRow()) + ";" + std::to_string(screen.CursorColumn()) + "H";
  return out;
}

// ncurses on an xterm-256color terminal of 80x25 whose output goes to out,
// with the same palette: colour code n is bold n on black.
class Ncurses {
 public:
  explicit Ncurses(FILE* out) : in_(std::fopen("/dev/null", "r")) {
    std::setlocale(LC_ALL, "C.UTF-8");
    ::setenv("LINES", "25", 1);
    ::setenv("COLUMNS", "80", 1);
    screen_ = newterm("xterm-256color", out, in_);
    if (screen_ == nullptr) throw std::runtime_error("newterm failed");
    set_term(screen_);
    start_color();
    for (short n = 1; n <= 7; ++n) init_pair(n, n, COLOR_BLACK);
  }
  ~Ncurses() {
    endwin();
    delscreen(screen_);
    std::fclose(in_);
  }
  Ncurses(const Ncurses&) = delete;
  Ncurses& operator=(const Ncurses&) = delete;

  // Puts screen into window, cell by cell, each in its own colour, and the
  // cursor where it is. (Giving all blanks one colour, as they look the
  // same in any, makes ncurses send more: it then changes colour around
  // every blank between two words.)
  static void Draw(WINDOW* window, const Screen& screen) {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell& cell = screen.At(column, row);
        const short pair = cell.colour;
        const wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.glyph)), 0};
        cchar_t c;
        setcchar(&c, text, A_BOLD, pair, nullptr);
        // The last cell of the window reports an error, but is written.
        mvwadd_wch(window, row - 1, column - 1, &c);
      }
    }
    wmove(window, screen.CursorRow() - 1, screen.CursorColumn() - 1);
  }

 private:
  FILE* in_;
  SCREEN* screen_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// xterm's line drawing, as its terminfo entry gives it, for the acs form.
LineDrawing XtermDrawing() {
  return *LineDrawingFrom("\x1b(0", "\x1b(B", "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", nullptr);
}

// Bytes of each navigation key over the demo base: ours, ncurses, naive,
// and ours in the acs form (the lines in xterm's own set).
void BM_BytesPerNavigationKey(benchmark::State& state) {
  const std::vector<Screen>& screens = DemoScreens();
  std::vector<double> ours;
  std::vector<double> ncurses;
  std::vector<double> naive;
  std::vector<double> acs;
  int oursAbove = 0;
  double firstUtf8 = 0;
  double firstAcs = 0;
  for (auto _ : state) {
    ours.clear();
    ncurses.clear();
    naive.clear();
    acs.clear();
    std::size_t sent = 0;
    Renderer renderer(Charset::utf8, [&sent](std::string_view bytes) { sent += bytes.size(); });
    renderer.Flush(screens[0]);
    firstUtf8 = static_cast<double>(sent);
    std::size_t sentAcs = 0;
    Renderer acsRenderer(
        Charset::acs, [&sentAcs](std::string_view bytes) { sentAcs += bytes.size(); }, XtermDrawing());
    acsRenderer.Flush(screens[0]);
    firstAcs = static_cast<double>(sentAcs);

    FILE* out = std::tmpfile();
    if (out == nullptr) throw std::runtime_error("tmpfile failed");
    auto written = [out] {
      std::fflush(out);
      struct stat st {};
      ::fstat(fileno(out), &st);
      return static_cast<double>(st.st_size);
    };
    {
      Ncurses curses(out);
      Ncurses::Draw(stdscr, screens[0]);
      wrefresh(stdscr);
      for (std::size_t k = 1; k < screens.size(); ++k) {
        sent = 0;
        renderer.Flush(screens[k]);
        ours.push_back(static_cast<double>(sent));
        sentAcs = 0;
        acsRenderer.Flush(screens[k]);
        acs.push_back(static_cast<double>(sentAcs));

        const double before = written();
        Ncurses::Draw(stdscr, screens[k]);
        wrefresh(stdscr);
        ncurses.push_back(written() - before);

        naive.push_back(static_cast<double>(NaiveRepaint(screens[k]).size()));
        if (ours.back() > ncurses.back()) ++oursAbove;
      }
    }
    std::fclose(out);
  }
  const double oursMedian = Median(ours);
  const double ncursesMedian = Median(ncurses);
  const double naiveMedian = Median(naive);
  state.counters["keys"] = static_cast<double>(ours.size());
  state.counters["ours_median"] = oursMedian;
  state.counters["ncurses_median"] = ncursesMedian;
  state.counters["naive_median"] = naiveMedian;
  state.counters["ours_per_ncurses"] = oursMedian / ncursesMedian;
  state.counters["ours_per_naive"] = oursMedian / naiveMedian;
  state.counters["ours_max"] = *std::max_element(ours.begin(), ours.end());
  state.counters["ncurses_max"] = *std::max_element(ncurses.begin(), ncurses.end());
  state.counters["keys_ours_above_ncurses"] = oursAbove;
  state.counters["acs_median"] = Median(acs);
  state.counters["acs_max"] = *std::max_element(acs.begin(), acs.end());
  state.counters["first_screen_utf8"] = firstUtf8;
  state.counters["first_screen_acs"] = firstAcs;
}
BENCHMARK(BM_BytesPerNavigationKey)->Iterations(1)->Unit(benchmark::kMillisecond);

int DevNull() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

// Both write what they send to /dev/null, one write per flush.
Renderer::Sink DevNullSink() {
  return [](std::string_view bytes) {
    if (::write(DevNull(), bytes.data(), bytes.size()) < 0) std::perror("write");
  };
}

// One flush of our renderer, each a navigation key of the demo base.
void BM_FlushOurs(benchmark::State& state) {
  const std::vector<Screen>& screens = DemoScreens();
  Renderer renderer(Charset::utf8, DevNullSink());
  renderer.Flush(screens[0]);
  std::size_t k = 0;
  for (auto _ : state) {
    k = (k + 1) % screens.size();
    renderer.Flush(screens[k]);
  }
}
BENCHMARK(BM_FlushOurs)->Unit(benchmark::kMicrosecond);

// The same in the acs form, the lines in xterm's own set.
void BM_FlushOursAcs(benchmark::State& state) {
  const std::vector<Screen>& screens = DemoScreens();
  Renderer renderer(Charset::acs, DevNullSink(), XtermDrawing());
  renderer.Flush(screens[0]);
  std::size_t k = 0;
  for (auto _ : state) {
    k = (k + 1) % screens.size();
    renderer.Flush(screens[k]);
  }
}
BENCHMARK(BM_FlushOursAcs)->Unit(benchmark::kMicrosecond);

// A window of its own for each screen, drawn; the first one is on the
// terminal already.
std::vector<WINDOW*> ShownWindows(const std::vector<Screen>& screens) {
  std::vector<WINDOW*> windows;
  for (const Screen& screen : screens) {
    windows.push_back(newwin(kScreenRows, kScreenColumns, 0, 0));
    Ncurses::Draw(windows.back(), screen);
  }
  wnoutrefresh(windows[0]);
  doupdate();
  return windows;
}

// ncurses' doupdate of the same transitions; each screen waits in a window
// of its own, copied to ncurses' next screen outside the timing.
void BM_FlushNcursesDoupdate(benchmark::State& state) {
  const std::vector<Screen>& screens = DemoScreens();
  FILE* out = std::fopen("/dev/null", "w");
  {
    Ncurses curses(out);
    const std::vector<WINDOW*> windows = ShownWindows(screens);
    std::size_t k = 0;
    for (auto _ : state) {
      state.PauseTiming();
      k = (k + 1) % screens.size();
      touchwin(windows[k]);
      wnoutrefresh(windows[k]);
      state.ResumeTiming();
      doupdate();
    }
    for (WINDOW* window : windows) delwin(window);
  }
  std::fclose(out);
}
BENCHMARK(BM_FlushNcursesDoupdate)->Unit(benchmark::kMicrosecond);

// Both in one run, timed alike per transition, and their ratio.
void BM_FlushOursPerNcurses(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::vector<Screen>& screens = DemoScreens();
  FILE* out = std::fopen("/dev/null", "w");
  Clock::duration oursTime{};
  Clock::duration ncursesTime{};
  {
    Ncurses curses(out);
    const std::vector<WINDOW*> windows = ShownWindows(screens);
    Renderer renderer(Charset::utf8, DevNullSink());
    renderer.Flush(screens[0]);
    std::size_t k = 0;
    for (auto _ : state) {
      k = (k + 1) % screens.size();
      const auto start = Clock::now();
      renderer.Flush(screens[k]);
      const auto middle = Clock::now();
      touchwin(windows[k]);
      wnoutrefresh(windows[k]);
      const auto copied = Clock::now();
      doupdate();
      const auto end = Clock::now();
      oursTime += middle - start;
      ncursesTime += end - copied;
    }
    for (WINDOW* window : windows) delwin(window);
  }
  std::fclose(out);
  const double n = static_cast<double>(state.iterations());
  const double oursUs = std::chrono::duration<double, std::micro>(oursTime).count() / n;
  const double ncursesUs = std::chrono::duration<double, std::micro>(ncursesTime).count() / n;
  state.counters["ours_us"] = oursUs;
  state.counters["ncurses_doupdate_us"] = ncursesUs;
  state.counters["ours_per_ncurses"] = oursUs / ncursesUs;
}
BENCHMARK(BM_FlushOursPerNcurses)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
