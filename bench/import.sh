#!/usr/bin/env bash
# A changing import against its two anchors, in one run, RUNS rounds
# interleaved, medians:
#  - `tarvik import` of RECORDS one-field changes ({"record":N,"level":M}
#    lines) against plain_writes, a plain loop writing the bytes that
#    import wrote (its records and its journal) with the same fdatasyncs in
#    the same order (goal: at most 2 times);
#  - `tarvik import` of whole export lines, each with its level changed,
#    against sqlite_updates, SQLite doing one UPDATE a line in 1,000-line
#    WAL transactions with synchronous=FULL on the same lines (goal: ahead,
#    that is more lines a second).
# Every import must exit 0 and change every record; the fdatasyncs of each
# are counted (strace -f -c) when strace is there.
#
#   bench/import.sh BUILD [RECORDS] [RUNS] [DIR]
#
# DIR (default: a new directory under /tmp, removed at the end) must be on
# a disk, not in memory, for the flushes to count.
set -euo pipefail

build=${1:?usage: bench/import.sh BUILD [RECORDS] [RUNS] [DIR]}
records=${2:-100000}
runs=${3:-5}
if [ -n "${4:-}" ]; then
  dir=$4
  mkdir -p "$dir"
else
  dir=$(mktemp -d /tmp/tarvik-import-bench.XXXXXX)
  trap 'rm -rf "$dir"' EXIT
fi
tarvik=$build/tarvik
base=$dir/users.bin
journal=$dir/tarvik.journal
times=$dir/times

"$build/bench/make_user_base" "$dir/pristine.bin" "$records"
"$tarvik" export --users "$dir/pristine.bin" >"$dir/pristine.jsonl"
# A level that differs from every generated caller's (none is above 32000).
awk -v n="$records" 'BEGIN { for (i = 1; i <= n; i++) printf "{\"record\":%d,\"level\":%d}\n", i, 40000 + i % 1000 }' \
  >"$dir/levels.jsonl"
sed -E 's/"level":[0-9]+/"level":41000/' "$dir/pristine.jsonl" >"$dir/whole.jsonl"
fresh() {
  cp "$dir/pristine.bin" "$base"
  rm -f "$journal" "$journal.checkpoint" "$journal.lock"
  sync
}
# An import of the lines of $2, timed as step $1; it must change every
# record.
import() {
  local name=$1 lines=$2
  fresh
  /usr/bin/time -f "%e %M" -o "$dir/one" "$tarvik" import --quiet --users "$base" <"$lines" >/dev/null 2>"$dir/said"
  grep -q "$records records changed" "$dir/said" || { echo "$name: $(cat "$dir/said")"; exit 1; }
  echo "$name $(cut -d' ' -f1 "$dir/one") $round" >>"$times"
}

: >"$times"
for round in $(seq "$runs"); do
  import levels "$dir/levels.jsonl"
  cp "$base" "$dir/changed.bin"
  cp "$journal" "$dir/levels.journal"
  echo "plain $("$build/bench/plain_writes" "$dir/pristine.bin" "$dir/changed.bin" "$dir/levels.journal" \
    "$dir/plain.bin" "$dir/plain.journal") $round" >>"$times"
  cmp "$dir/plain.bin" "$dir/changed.bin"
  cmp "$dir/plain.journal" "$dir/levels.journal"
  import whole "$dir/whole.jsonl"
  if [ -x "$build/bench/sqlite_updates" ]; then
    echo "sqlite $("$build/bench/sqlite_updates" "$dir/pristine.jsonl" "$dir/whole.jsonl" "$dir/users.db") $round" >>"$times"
  fi
done

median() { awk -v s="$1" '$1 == s { print $2 }' "$times" | sort -g |
  awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The step against its anchor of the same round, the median of the rounds.
rounds() { awk -v s="$1" -v a="$2" '$1 == a { t[$3] = $2 } $1 == s { u[$3] = $2 }
  END { for (r in u) if (t[r] > 0) print u[r] / t[r] }' "$times" | sort -g |
  awk '{ v[NR] = $1 } END { if (NR) printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "$records records; journal of the one-field import $(stat -c %s "$dir/levels.journal") bytes;" \
  "$runs rounds; medians in seconds; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| step | median s | lines/s | anchor | x anchor (median of each round's) | goal |"
echo "|---|---|---|---|---|---|"
rate() { awk -v n="$records" -v t="$1" 'BEGIN { printf "%.0f", (t > 0 ? n / t : 0) }'; }
for step in plain levels sqlite whole; do
  m=$(median "$step")
  [ -n "$m" ] || continue
  case $step in
    levels) echo "| import of one-field lines | $m | $(rate "$m") | plain | $(rounds levels plain) | at most 2 |" ;;
    whole) echo "| import of whole export lines | $m | $(rate "$m") | sqlite | $(rounds whole sqlite) | under 1 |" ;;
    plain) echo "| plain writes of the same bytes and flushes | $m | $(rate "$m") | | | |" ;;
    sqlite) echo "| sqlite3 UPDATE a line, 1,000 a transaction | $m | $(rate "$m") | | | |" ;;
  esac
done
if command -v strace >/dev/null; then
  fresh
  calls=$(strace -f -c -e trace=fdatasync,fsync "$tarvik" import --quiet --users "$base" <"$dir/levels.jsonl" 2>&1 >/dev/null |
    awk '$NF == "fdatasync" || $NF == "fsync" { printf "%s %s, ", $(NF - 1) == "" ? 0 : $4, $NF }')
  echo
  echo "flushes of the one-field import: $calls(plain_writes makes the same fdatasyncs)"
fi
