# make run   build, then open the editor on the demo user base
# make test  build, then run every test (also under ASan and UBSan)
# make bench build and run the benchmarks
# make bench-commands  export and import a large base, timed against cp
# make bench-import  a changing import against plain writes and SQLite
# make bench-where  list, stats and set --where on a large base, against their anchors
# make fuzz  build the fuzz targets with clang and run each for FUZZ_SECONDS
#            (make test runs each for FUZZ_TEST_SECONDS)
# make crash build, then kill a saving process CRASH_KILLS times and check every record, and run the race loop
# make fuzz-long  run every fuzz target FUZZ_RUNS times, FUZZ_JOBS at once
# make install PREFIX=/usr/local [DESTDIR=...]  the program, its manual page and bash completion
# make uninstall PREFIX=/usr/local [DESTDIR=...]  takes them out again

PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libvterm-dev libncurses-dev clang libclang-rt-14-dev \
            nlohmann-json3-dev libcli11-dev libsimdjson-dev time scdoc man-db groff-base \
            libcpp-httplib-dev libssl-dev chromium chromium-driver python3-selenium wrk libsqlite3-dev
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 20
FUZZ_TEST_SECONDS ?= 5
FUZZ_RUNS ?= 10000000
FUZZ_JOBS ?= $(shell nproc)
JOBS ?= $(shell nproc)
CRASH_KILLS ?= 1000

PREFIX ?= /usr/local
DESTDIR ?=
INSTALLED_PROGRAM := $(DESTDIR)$(PREFIX)/bin/tarvik
INSTALLED_SERVE := $(DESTDIR)$(PREFIX)/libexec/tarvik/tarvik-serve
INSTALLED_MANUAL := $(DESTDIR)$(PREFIX)/share/man/man1/tarvik.1
INSTALLED_COMPLETION := $(DESTDIR)$(PREFIX)/share/bash-completion/completions/tarvik

.PHONY: all deps build build-asan build-fuzz run test test-plain test-asan bench bench-commands bench-import bench-journal \
        bench-journal-paths bench-where \
        bench-web fuzz crash fuzz-long clean install uninstall

all: build

# Installs the Debian packages the build needs, when any is missing.
deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON -DTARVIK_BENCHMARKS=OFF

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The program alone, not the tests and benchmarks.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target tarvik -j $(JOBS)
	$(BUILD)/tarvik --demo demo

install: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target tarvik tarvik-serve man -j $(JOBS)
	install -D -m 0755 $(BUILD)/tarvik $(INSTALLED_PROGRAM)
	install -D -m 0755 $(BUILD)/tarvik-serve $(INSTALLED_SERVE)
	install -D -m 0644 $(BUILD)/tarvik.1 $(INSTALLED_MANUAL)
	install -D -m 0644 doc/tarvik.bash $(INSTALLED_COMPLETION)

uninstall:
	rm -f $(INSTALLED_PROGRAM) $(INSTALLED_SERVE) $(INSTALLED_MANUAL) $(INSTALLED_COMPLETION)
	rmdir $(DESTDIR)$(PREFIX)/libexec/tarvik 2>/dev/null || true

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

$(FUZZ_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build-fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# How many tests ctest runs at once (make test gives the fuzz step its
# share of JOBS).
TEST_JOBS ?= $(JOBS)

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(TEST_JOBS)

# All three built first. Then, with cores enough, the fuzz step runs beside
# the tests on a third of JOBS (that many targets at a time) and the tests
# on the rest; with fewer than six, it runs after them.
test: build build-asan build-fuzz
	@fuzzJobs=$$(( $(JOBS) / 3 )); \
	if [ $$fuzzJobs -ge 2 ]; then \
	  fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS) $$fuzzJobs > $(FUZZ_BUILD)/test-fuzz.log 2>&1 & fuzz=$$!; \
	  $(MAKE) --no-print-directory test-plain test-asan TEST_JOBS=$$(( $(JOBS) - fuzzJobs )); tests=$$?; \
	  wait $$fuzz; fuzzed=$$?; \
	  echo "fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS) $$fuzzJobs"; cat $(FUZZ_BUILD)/test-fuzz.log; \
	  [ $$tests -eq 0 ] && [ $$fuzzed -eq 0 ]; \
	else \
	  $(MAKE) --no-print-directory test-plain test-asan && fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS); \
	fi

fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-long: build-fuzz
	fuzz/long.sh $(FUZZ_BUILD) $(FUZZ_RUNS) $(FUZZ_JOBS)

bench: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

# Export and a no-change import of BENCH_RECORDS records against cp, in a
# directory under /tmp (about 3.6 GB at 1,000,000 records).
BENCH_RECORDS ?= 1000000
BENCH_RUNS ?= 5
bench-commands: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bench/commands.sh $(BUILD) $(BENCH_RECORDS) $(BENCH_RUNS)

# A changing import of BENCH_IMPORT_RECORDS one-field changes against a plain
# loop of the same writes and flushes, and of whole export lines against
# SQLite updating a row a line, in a directory under /tmp.
BENCH_IMPORT_RECORDS ?= 100000
bench-import: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bench/import.sh $(BUILD) $(BENCH_IMPORT_RECORDS) $(BENCH_RUNS)

# list, stats and set with --where over BENCH_RECORDS records, each against
# its anchor (list --find, export, import), in a directory under /tmp.
bench-where: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bench/where.sh $(BUILD) $(BENCH_RECORDS) $(BENCH_RUNS)

# The journal at scale: entry bytes, an import of every record, start-up and
# history over BENCH_ENTRIES entries, a 300 MB journal line, an editor's saves
# during an import (in a directory under /tmp, about 1 GB).
BENCH_JOURNAL_RECORDS ?= 100000
BENCH_ENTRIES ?= 1000000
bench-journal: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bench/journal.sh $(BUILD) $(BENCH_JOURNAL_RECORDS) $(BENCH_ENTRIES) $(BENCH_RUNS)

# The journal's long paths: history of a record and a batch of up to 100,000
# entries among BENCH_ENTRIES, a start without a checkpoint, a batch's undo
# at 100,000 and BENCH_RECORDS records, each against its anchor (in a
# directory under /tmp, about 3 GB at 1,000,000 records).
bench-journal-paths: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bench/journal_paths.sh $(BUILD) $(BENCH_ENTRIES) $(BENCH_RECORDS) 3

# The web page on a base of BENCH_RECORDS records: pages, sorts and finds,
# a crowd of connections, wrk on the users page, saves under load (in a
# directory under /tmp, about 1.4 GB at 1,000,000 records).
BENCH_SAVERS ?= 4
BENCH_SAVES ?= 100
bench-web: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bench/web.sh $(BUILD) $(BENCH_RECORDS) $(BENCH_SAVERS) $(BENCH_SAVES)

# Any torn or wrong record fails a run. The second run cuts a write at a
# page boundary before every kill, for the journal to complete; the last two
# do the same with the records written in groups, as an import writes them.
# Then the race loop, each kind with imports of RACE_RECORDS records: trims
# beside an import, a settle after a kill and a later save, a cut of the base
# and another program's lock during an import.
RACE_RECORDS ?= 100000
RACE_ROUNDS ?= 8
crash: build
	$(BUILD)/tarvik_crash --kills $(CRASH_KILLS)
	$(BUILD)/tarvik_crash --kills $(CRASH_KILLS) --cut-at-pages
	$(BUILD)/tarvik_crash --kills $(CRASH_KILLS) --groups
	$(BUILD)/tarvik_crash --kills $(CRASH_KILLS) --groups --cut-at-pages
	$(BUILD)/tarvik_race --kind trim --rounds $(RACE_ROUNDS) --records $(RACE_RECORDS) --tarvik $(BUILD)/tarvik
	$(BUILD)/tarvik_race --kind settle --rounds $(CRASH_KILLS)
	$(BUILD)/tarvik_race --kind truncate --rounds $(RACE_ROUNDS) --records $(RACE_RECORDS) --tarvik $(BUILD)/tarvik
	$(BUILD)/tarvik_race --kind lock --rounds 4 --records $(RACE_RECORDS) --tarvik $(BUILD)/tarvik

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
