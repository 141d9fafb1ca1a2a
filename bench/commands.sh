#!/usr/bin/env bash
# Export and a no-change import of a large user base of generated callers
# (GeneratedCaller in src/cli/demo_base.h), each timed against cp of the
# same file in the same run, with the peak memory (maximum resident set) of
# each.
#
#   bench/commands.sh BUILD [RECORDS] [RUNS] [DIR]
#
# BUILD is a build directory (tarvik and bench/make_user_base built), DIR
# where the base and the exported files go (default: a new directory under
# /tmp, removed at the end); it needs about 3.6 GB at 1,000,000 records.
# The base is read once before the runs, so that every step reads it from
# the page cache alike. Each import must exit 0, print no change (its
# summary goes to stderr) and leave the base's bytes and modification time
# as they were. Last, the peak memory of an import of a JSON line of 100 MB
# and of a CSV record that quoted line breaks carry over 100 MB: each is
# passed over as it streams by (goal: under 16 MiB).
set -euo pipefail

build=${1:?usage: bench/commands.sh BUILD [RECORDS] [RUNS] [DIR]}
records=${2:-1000000}
runs=${3:-5}
if [ -n "${4:-}" ]; then
  dir=$4
  mkdir -p "$dir"
else
  dir=$(mktemp -d /tmp/tarvik-bench.XXXXXX)
  trap 'rm -rf "$dir"' EXIT
fi
tarvik=$build/tarvik
base=$dir/users.bin
times=$dir/times

"$build/bench/make_user_base" "$base" "$records"
cat "$base" >/dev/null
stamp=$(stat -c %y "$base")
reference=$dir/reference.bin
cp "$base" "$reference"

# Runs the command after the step's name once, appending "name seconds KiB
# round". What the steps before wrote is flushed first, so that no step
# pays for the writing back of another's output.
measure() {
  local name=$1
  shift
  sync
  /usr/bin/time -f "%e %M" -o "$dir/one" "$@"
  echo "$name $(cat "$dir/one") $round" >>"$times"
}

: >"$times"
for round in $(seq "$runs"); do
  measure cp cp "$base" "$dir/copy.bin"
  rm -f "$dir/copy.bin"
  measure "export-json" sh -c '"$0" export --users "$1" >"$2"' "$tarvik" "$base" "$dir/out.jsonl"
  measure "export-csv" sh -c '"$0" export --users "$1" --format csv >"$2"' "$tarvik" "$base" "$dir/out.csv"
  measure "import-json" sh -c '"$0" import --users "$1" <"$2" >"$3"' "$tarvik" "$base" "$dir/out.jsonl" "$dir/said"
  [ -s "$dir/said" ] && { echo "import json changed something:"; head -3 "$dir/said"; exit 1; }
  measure "import-csv" sh -c '"$0" import --users "$1" --format csv <"$2" >"$3"' "$tarvik" "$base" "$dir/out.csv" \
    "$dir/said"
  [ -s "$dir/said" ] && { echo "import csv changed something:"; head -3 "$dir/said"; exit 1; }
  cmp "$base" "$reference"
  [ "$(stat -c %y "$base")" = "$stamp" ] || { echo "an import wrote to the base"; exit 1; }
done

echo "$records records of $(stat -c %s "$base") bytes; JSON Lines $(stat -c %s "$dir/out.jsonl") bytes," \
  "CSV $(stat -c %s "$dir/out.csv") bytes; $runs runs; medians (min-max) in seconds"
echo
echo "| step | median s | min-max s | x cp (medians) | x cp (median of each round's) | peak RSS (largest) |"
echo "|---|---|---|---|---|---|"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cpMedian=$(awk '$1 == "cp" { print $2 }' "$times" | median)
for step in cp export-json export-csv import-json import-csv; do
  m=$(awk -v s="$step" '$1 == s { print $2 }' "$times" | median)
  range=$(awk -v s="$step" '$1 == s { print $2 }' "$times" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }')
  rss=$(awk -v s="$step" '$1 == s && $3 > r { r = $3 } END { printf "%.1f MiB", r / 1024 }' "$times")
  ratio=$(awk -v a="$m" -v b="$cpMedian" 'BEGIN { printf "%.1f", a / b }')
  # The step against the cp of the same round, so that a slow round
  # (another program writing back its dirty pages, say) weighs on both.
  rounds=$(awk -v s="$step" '$1 == "cp" { cp[$4] = $2 } $1 == s { t[$4] = $2 }
    END { for (r in t) if (cp[r] > 0) print t[r] / cp[r] }' "$times" | median)
  echo "| $step | $m | $range | $ratio | $(printf "%.2f" "$rounds") | $rss |"
done
echo
for format in json csv; do
  e=$(awk -v s="export-$format" '$1 == s { print $2 }' "$times" | median)
  i=$(awk -v s="import-$format" '$1 == s { print $2 }' "$times" | median)
  awk -v f="$format" -v e="$e" -v i="$i" -v n="$records" 'BEGIN {
    printf "%s: export %.0f records/s, no-change import %.0f records/s: import reads at %.2fx the export rate\n",
      f, n / e, n / i, e / i }'
done

echo
long=$dir/long
{ printf '{"record":1,"comment":"'; head -c 100000000 /dev/zero | tr '\0' c; printf '"}\n{"record":1}\n'; } >"$long.jsonl"
{ printf 'record,comment\r\n1,"'; { yes c || :; } | head -c 100000000; printf '"\r\n1,\r\n'; } >"$long.csv"
for format in jsonl csv; do
  /usr/bin/time -f "%M" -o "$dir/one" "$tarvik" import --users "$base" --dry-run <"$long.$format" >/dev/null 2>"$dir/said" &&
    { echo "a long $format line was not refused"; exit 1; }
  grep -q "is longer than 1048576 bytes" "$dir/said" || { echo "a long $format line: $(head -c 300 "$dir/said")"; exit 1; }
  tail -n 1 "$dir/one" | awk -v f="$format" '{ printf "import of a 100 MB %s line: peak RSS %.1f MiB\n", f, $1 / 1024 }'
done
rm -f "$long.jsonl" "$long.csv"
