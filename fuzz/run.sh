#!/usr/bin/env bash
# Runs every fuzz target of build dir $1 for $2 seconds, $3 of them at a
# time (all at once when not given), from the corpus in
# fuzz/corpus/<target>. New inputs go to $1/corpus/<target>, crashes to
# $1/crashes/. Fails when any target found a crash.
set -uo pipefail
build=$1
seconds=$2
cd "$(dirname "$0")/.."
# The user-base target writes a file for every input: in memory (/dev/shm)
# it runs many times faster than on a disk. Its files go in a directory of
# this run's own, removed at the end.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
TMPDIR=$(mktemp -d "$shm/tarvik-fuzz-run.XXXXXX") || exit 1
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
targets=(key_decoder screen_writer user_base_open drop_file telnet journal_read journal_apply json_stream record_text
         condition)
atOnce=${3:-${#targets[@]}}
mkdir -p "$build/crashes"
# Each target's verdict goes to $build/<target>.ok, for it ran in a
# subshell of its own.
for target in "${targets[@]}"; do
  rm -f "$build/$target.ok"
  while [ "$(jobs -pr | wc -l)" -ge "$atOnce" ]; do wait -n; done
  mkdir -p "$build/corpus/$target"
  (
    "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$target-" "$build/corpus/$target" "fuzz/corpus/$target" \
      >"$build/$target.log" 2>&1 && touch "$build/$target.ok"
  ) &
done
wait
status=0
for target in "${targets[@]}"; do
  if [ -e "$build/$target.ok" ]; then
    echo "fuzz $target: $(grep -E '^stat::number_of_executed_units' "$build/$target.log" | awk '{print $2}') runs, no crash"
  else
    echo "fuzz $target: FAILED"
    tail -n 40 "$build/$target.log"
    status=1
  fi
done
exit $status
