#!/usr/bin/env bash
# The commands that choose records by a condition, over a large base of
# generated callers (GeneratedCaller in src/cli/demo_base.h), each timed
# against its anchor in the same run, the two run by turns:
#
#   list --where 'city ~ "x"'         against  list --find x
#   stats                             against  export --format csv
#   set --where EXPR level=7          against  import of the same changes
#     (EXPR chooses a tenth of the base: the callers of the most common
#     level, from the first on)
#
#   bench/where.sh BUILD [RECORDS] [RUNS] [DIR]
#
# BUILD is a build directory (tarvik and bench/make_user_base built), DIR
# where the base goes (default: a new directory under /tmp, removed at the
# end); it needs about 2.7 GB at 1,000,000 records. Output goes to
# /dev/null. Before each set and each import the base is put back as it was
# and the journal taken away, so that every run makes the same changes
# with a journal of its own.
set -euo pipefail

build=${1:?usage: bench/where.sh BUILD [RECORDS] [RUNS] [DIR]}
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
reference=$dir/reference.bin
times=$dir/times

"$build/bench/make_user_base" "$reference" "$records"
cp "$reference" "$base"

# A tenth of the base: the callers of the level most hold, from the first
# up to the record where a tenth of the base is reached; and the changes
# an import makes of them: the same records, the same new level.
target=$((records / 10))
level=$("$tarvik" stats --users "$base" --format csv | awk -F, '$1 == "levels" && $3 + 0 > most + 0 { most = $3 + 0; best = $2 } END { print best }')
last=$("$tarvik" list --users "$base" --where "level = $level" --format csv | sed -n "$((target + 1))p" | cut -d, -f1)
[ -n "$last" ] || { echo "fewer than $target callers of level $level"; exit 1; }
where="level = $level and record <= $last"
chosen=$("$tarvik" list --users "$base" --where "$where" --format csv | tail -n +2 | wc -l)
[ "$chosen" -eq "$target" ] || { echo "'$where' chooses $chosen records, not $target"; exit 1; }
{
  printf 'record,level\r\n'
  "$tarvik" list --users "$base" --where "$where" --format csv | tail -n +2 | cut -d, -f1 | awk '{ printf "%s,7\r\n", $1 }'
} >"$dir/changes.csv"
cat "$base" >/dev/null

# Runs the command after the step's name once, appending "name seconds".
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e" -o "$dir/one" "$@"
  echo "$name $(cat "$dir/one")" >>"$times"
}

# The base as it was, and no journal.
fresh() {
  cp "$reference" "$base"
  rm -f "$dir/tarvik.journal" "$dir/tarvik.journal.checkpoint"
  cat "$base" >/dev/null
}

: >"$times"
for _ in $(seq "$runs"); do
  measure list-find sh -c '"$0" list --users "$1" --find x >/dev/null' "$tarvik" "$base"
  measure list-where sh -c '"$0" list --users "$1" --where "city ~ \"x\"" >/dev/null' "$tarvik" "$base"
  measure export-csv sh -c '"$0" export --users "$1" --format csv --quiet >/dev/null' "$tarvik" "$base"
  measure stats sh -c '"$0" stats --users "$1" --quiet >/dev/null' "$tarvik" "$base"
  fresh
  measure import sh -c '"$0" import --users "$1" --quiet <"$2" >/dev/null 2>"$3"' "$tarvik" "$base" \
    "$dir/changes.csv" "$dir/said"
  grep -q "$chosen records changed" "$dir/said" || { echo "import: $(cat "$dir/said")"; exit 1; }
  imported=$(md5sum <"$base")
  fresh
  measure set-where sh -c '"$0" set --users "$1" --where "$2" level=7 --quiet >/dev/null 2>"$3"' "$tarvik" "$base" \
    "$where" "$dir/said"
  grep -q "$chosen records changed" "$dir/said" || { echo "set: $(cat "$dir/said")"; exit 1; }
  [ "$(md5sum <"$base")" = "$imported" ] || { echo "set --where and import made different bases"; exit 1; }
done
fresh

echo "$records records; set --where '$where' and the import change $chosen records; $runs runs by turns;"
echo "medians (min-max) in seconds"
echo
echo "| step | median s | min-max s | anchor | x anchor (medians) |"
echo "|---|---|---|---|---|"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
row() {
  local step=$1 anchor=$2
  local m a range
  m=$(awk -v s="$step" '$1 == s { print $2 }' "$times" | median)
  a=$(awk -v s="$anchor" '$1 == s { print $2 }' "$times" | median)
  range=$(awk -v s="$step" '$1 == s { print $2 }' "$times" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }')
  echo "| $step | $m | $range | $anchor | $(awk -v a="$m" -v b="$a" 'BEGIN { printf "%.2f", a / b }') |"
}
for anchor in list-find export-csv import; do
  m=$(awk -v s="$anchor" '$1 == s { print $2 }' "$times" | median)
  range=$(awk -v s="$anchor" '$1 == s { print $2 }' "$times" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }')
  echo "| $anchor | $m | $range | | |"
done
row list-where list-find
row stats export-csv
row set-where import
