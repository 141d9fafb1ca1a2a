#!/usr/bin/env bash
# The journal's long paths, each against its anchor in one run (medians of
# RUNS runs taken in turns, the largest resident KiB of any):
#  - `history N` and `history --batch ID` of a record and a batch with 10,
#    1,000, 25,000 and 100,000 entries in a journal of ENTRIES, against
#    `grep -c` of the record's or batch's text over it (goals: at most 2
#    times, at most 16 MiB);
#  - `show 1` with that journal and no checkpoint, against
#    `grep -c '"outcome"'` over it (goals: at most 1.5 times, at most
#    16 MiB); and that the next write makes the checkpoint;
#  - `undo` of a batch that an import of every record of a base of 100,000
#    and of UNDO_RECORDS records made, against that import (goals: at most
#    2 times, at most 16 MiB).
#
#   bench/journal_paths.sh BUILD [ENTRIES] [UNDO_RECORDS] [RUNS]
set -euo pipefail

build=${1:?usage: bench/journal_paths.sh BUILD [ENTRIES] [UNDO_RECORDS] [RUNS]}
entries=${2:-1000000}
undoRecords=${3:-1000000}
runs=${4:-3}
tarvik=$build/tarvik
dir=$(mktemp -d /tmp/tarvik-paths-bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT
: >"$dir/times"

# Runs the command after the name, appending "name seconds KiB" to $dir/times.
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$dir/one" "$@"
  echo "$name $(cat "$dir/one")" >>"$dir/times"
}
median() {  # the median seconds and the largest KiB of the runs of name
  local seconds kib
  seconds=$(awk -v name="$1" '$1 == name { print $2 }' "$dir/times" | sort -g |
    awk '{ t[n++] = $1 } END { printf "%.3f", (n % 2 ? t[(n - 1) / 2] : (t[n / 2 - 1] + t[n / 2]) / 2) }')
  kib=$(awk -v name="$1" '$1 == name && $3 > m { m = $3 } END { print m + 0 }' "$dir/times")
  echo "$seconds $kib"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

base=$dir/users.bin
journal=$dir/tarvik.journal
"$build/bench/make_user_base" "$base" 10000
"$build/bench/make_hot_journal" "$base" "$journal" "$entries" 10000
echo "== history of a record and of a batch against grep -c ($entries entries, $(du -h "$journal" | cut -f1))"
cat "$journal" >/dev/null
for k in 1 2 3 4; do
  for _ in $(seq "$runs"); do
    # (Not to /dev/null: grep knows it, and stops at the first match.)
    measure "grep-record-$k" grep -c "\"record\":$k," "$journal" >"$dir/counted"
    measure "history-record-$k" sh -c '"$0" history "$1" --users "$2" >"$3"' "$tarvik" "$k" "$base" "$dir/listed"
    measure "json-record-$k" sh -c '"$0" history "$1" --format json --users "$2" >"$3"' \
      "$tarvik" "$k" "$base" "$dir/listed"
    measure "grep-batch-$k" grep -c "\"batch\":\"00000000000000c$k\"" "$journal" >"$dir/counted"
    measure "history-batch-$k" sh -c '"$0" history --batch "$1" --users "$2" >"$3"' \
      "$tarvik" "00000000000000c$k" "$base" "$dir/listed"
    measure "json-batch-$k" sh -c '"$0" history --batch "$1" --format json --users "$2" >"$3"' \
      "$tarvik" "00000000000000c$k" "$base" "$dir/listed"
  done
  listed=$(wc -l <"$dir/listed")
  for what in record batch; do
    read -r grepped _ <<<"$(median "grep-$what-$k")"
    read -r history kib <<<"$(median "history-$what-$k")"
    read -r json jsonKib <<<"$(median "json-$what-$k")"
    echo "$what with $listed entries: grep -c $grepped s; history $history s $kib KiB:" \
      "$(ratio "$history" "$grepped") times; --format json $json s $jsonKib KiB: $(ratio "$json" "$grepped") times" \
      "(goals: at most 2, at most 16384 KiB)"
  done
done

echo "== show 1 with no checkpoint against grep -c '\"outcome\"' ($entries entries)"
rm -f "$journal.checkpoint"
for _ in $(seq "$runs"); do
  measure grep-outcome grep -c '"outcome"' "$journal" >"$dir/counted"
  measure show-unchecked sh -c '"$0" show 1 --users "$1" >/dev/null' "$tarvik" "$base"
done
read -r grepped _ <<<"$(median grep-outcome)"
read -r shown kib <<<"$(median show-unchecked)"
echo "grep -c $grepped s, show 1 $shown s $kib KiB: $(ratio "$shown" "$grepped") times" \
  "(goals: at most 1.5, at most 16384 KiB)"
[ ! -e "$journal.checkpoint" ] || echo "(a read made a checkpoint: it should not)"
"$tarvik" set 5 city=Gnesta --users "$base" >/dev/null
if [ -e "$journal.checkpoint" ]; then echo "the next write made the checkpoint"; else echo "NO CHECKPOINT after a write"; fi
rm -f "$journal" "$journal.checkpoint" "$base"

for records in 100000 "$undoRecords"; do
  echo "== undo of a batch against the import that made it ($records records)"
  "$build/bench/make_user_base" "$dir/pristine.bin" "$records"
  cp "$dir/pristine.bin" "$base"
  "$tarvik" export --users "$base" | sed 's/"city":"[^"]*"/"city":"Imported"/' >"$dir/changed.jsonl"
  for _ in $(seq "$runs"); do
    cp "$dir/pristine.bin" "$base"
    rm -f "$journal" "$journal.checkpoint"
    measure "import-$records" sh -c '"$0" import --quiet --users "$1" <"$2" >/dev/null 2>&1' \
      "$tarvik" "$base" "$dir/changed.jsonl"
    batch=$(head -c 300 "$journal" | sed -n 's/.*"batch":"\([0-9a-f]*\)".*/\1/p')
    measure "undo-$records" sh -c '"$0" undo "$1" --quiet --users "$2" >/dev/null 2>"$3"' \
      "$tarvik" "$batch" "$base" "$dir/undo.err"
    cmp -s "$base" "$dir/pristine.bin" || echo "(the undo did not give the base back: $(tail -n 1 "$dir/undo.err"))"
  done
  read -r imported importKiB <<<"$(median "import-$records")"
  read -r undone undoKiB <<<"$(median "undo-$records")"
  echo "import $imported s $importKiB KiB, undo $undone s $undoKiB KiB: $(ratio "$undone" "$imported") times" \
    "(goals: at most 2, at most 16384 KiB)"
  rm -f "$dir/pristine.bin" "$dir/changed.jsonl"
done
