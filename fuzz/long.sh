#!/usr/bin/env bash
# Runs every fuzz target of build dir $1 for at least $2 runs each, spread
# over $3 processes side by side. Each target's runs are cut into pieces of
# at most 1,000,000 that share the target's corpus ($1/corpus/<target>,
# seeded from fuzz/corpus/<target>), so a fast target gives its processes
# to the slow ones once it is through. Crashes go to $1/crashes/; fails
# when any piece found one.
set -uo pipefail
build=$1
runs=$2
jobs=$3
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
piece=1000000
logs="$build/long"
rm -rf "$logs"
mkdir -p "$logs" "$build/crashes"
start=$(date +%s)

pieces=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  left=$runs
  n=0
  while [ "$left" -gt 0 ]; do
    this=$((left < piece ? left : piece))
    pieces+=("$target $n $this")
    left=$((left - this))
    n=$((n + 1))
  done
done

running=0
for p in "${pieces[@]}"; do
  read -r target n this <<<"$p"
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  (
    if "$build/fuzz_$target" -runs="$this" -timeout=10 -print_final_stats=1 -seed=$((n + 1)) \
      -artifact_prefix="$build/crashes/$target-" "$build/corpus/$target" "fuzz/corpus/$target" \
      >"$logs/$target.$n.log" 2>&1; then
      touch "$logs/$target.$n.ok"
    fi
  ) &
  running=$((running + 1))
done
wait

status=0
for target in "${targets[@]}"; do
  total=$(cat "$logs/$target".*.log | awk '/^stat::number_of_executed_units/ {s += $2} END {print s + 0}')
  failed=0
  for log in "$logs/$target".*.log; do
    [ -e "${log%.log}.ok" ] || failed=$((failed + 1))
  done
  if [ "$failed" -eq 0 ]; then
    echo "fuzz-long $target: $total runs, no crash"
  else
    echo "fuzz-long $target: $total runs, $failed piece(s) FAILED"
    for log in "$logs/$target".*.log; do
      [ -e "${log%.log}.ok" ] || tail -n 40 "$log"
    done
    status=1
  fi
done
echo "fuzz-long: $(($(date +%s) - start)) s with $jobs processes"
exit $status
