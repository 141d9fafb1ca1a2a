#!/usr/bin/env bash
# The change journal at scale, each figure against its anchor in one run:
#  - the journal's bytes for a one-field change (goal: at most 512);
#  - an import that changes every record of a base of RECORDS against an
#    import of the same base that changes nothing (goal: at most 3 times),
#    and the fdatasync calls it makes (strace -c -f; goal: at most 2 a group);
#  - `show 1` with a journal of ENTRIES settled entries against none
#    (goal: at most 1.2 times; the editor's first screen: bench_startup);
#  - `history N` over that journal against `grep -c` of the record's entries
#    (goal: at most 2 times, and at most 16 MiB);
#  - a start (`show 1`, and `set`, which settles) with a journal line of
#    300 MB (goal: under 16 MiB);
#  - an editor's 50 saves on another node during an import of every record
#    (goal: every one through).
#
#   bench/journal.sh BUILD [RECORDS] [ENTRIES] [RUNS]
set -euo pipefail

build=${1:?usage: bench/journal.sh BUILD [RECORDS] [ENTRIES] [RUNS]}
records=${2:-100000}
entries=${3:-1000000}
runs=${4:-5}
tarvik=$build/tarvik
dir=$(mktemp -d /tmp/tarvik-journal-bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT
base=$dir/users.bin
journal=$dir/tarvik.journal

"$build/bench/make_user_base" "$dir/pristine.bin" "$records"
fresh() {  # a base as made, and no journal
  cp "$dir/pristine.bin" "$base"
  rm -f "$journal" "$journal.checkpoint"
}

# Runs the command after the name, appending "name seconds KiB" to $dir/times.
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$dir/one" "$@"
  echo "$name $(cat "$dir/one")" >>"$dir/times"
}
# The same for a quick command: run 200 times over, the seconds of one run
# (and the largest KiB of one more run).
measure200() {
  local name=$1
  shift
  local start end
  start=$(date +%s%N)
  for _ in $(seq 200); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$dir/one" "$@" >/dev/null 2>&1
  awk -v name="$name" -v ns=$((end - start)) '{ printf "%s %.6f %d\n", name, ns / 200 / 1e9, $1 }' "$dir/one" >>"$dir/times"
}

median() {  # the median seconds and the largest KiB of the runs of name
  local seconds kib
  seconds=$(awk -v name="$1" '$1 == name { print $2 }' "$dir/times" | sort -g |
    awk '{ t[n++] = $1 } END { printf "%.6f", (n % 2 ? t[(n - 1) / 2] : (t[n / 2 - 1] + t[n / 2]) / 2) }')
  kib=$(awk -v name="$1" '$1 == name && $3 > m { m = $3 } END { print m + 0 }' "$dir/times")
  echo "$seconds $kib"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
: >"$dir/times"

echo "== journal bytes per one-field change"
fresh
"$tarvik" set 5 city=Gnesta --users "$base" >/dev/null
entry=$(head -n 1 "$journal" | wc -c)
outcome=$(sed -n 2p "$journal" | wc -c)
echo "entry $entry bytes, outcome $outcome bytes, both $((entry + outcome)) bytes (goal: at most 512)"

echo "== import of every record against an import that changes nothing ($records records)"
fresh
"$tarvik" export --users "$base" >"$dir/same.jsonl"
sed 's/"city":"[^"]*"/"city":"Imported"/' "$dir/same.jsonl" >"$dir/changed.jsonl"
for _ in $(seq "$runs"); do
  fresh
  measure unchanged sh -c '"$0" import --quiet --users "$1" <"$2" >/dev/null 2>&1' "$tarvik" "$base" "$dir/same.jsonl"
  fresh
  measure changed sh -c '"$0" import --quiet --users "$1" <"$2" >/dev/null 2>&1' "$tarvik" "$base" "$dir/changed.jsonl"
done
read -r unchanged _ <<<"$(median unchanged)"
read -r changed _ <<<"$(median changed)"
echo "no change ${unchanged} s, every record ${changed} s: $(ratio "$changed" "$unchanged") times (goal: at most 3)"
fresh
strace -f -c -e trace=fdatasync -o "$dir/strace" "$tarvik" import --quiet --users "$base" <"$dir/changed.jsonl" \
  >/dev/null 2>&1
syncs=$(awk '$NF == "fdatasync" { print $4 }' "$dir/strace")
groups=$(( (records + 999) / 1000 ))
echo "fdatasync calls $syncs for $groups groups of 1,000: $(ratio "$syncs" "$groups") a group (goal: at most 2)"

echo "== show 1 with a journal of $entries entries against none"
fresh
mkdir -p "$dir/plain"
cp "$base" "$dir/plain/users.bin"
"$build/bench/make_journal" "$base" "$journal" "$entries" "$records"
"$tarvik" settle --users "$base"
: >"$dir/times"
for _ in $(seq "$runs"); do  # in turns, so that both meet the machine alike
  measure200 none "$tarvik" show 1 --users "$dir/plain/users.bin"
  measure200 long "$tarvik" show 1 --users "$base"
done
read -r none noneKiB <<<"$(median none)"
read -r long longKiB <<<"$(median long)"
echo "none ${none} s ${noneKiB} KiB, $entries entries ${long} s ${longKiB} KiB: $(ratio "$long" "$none") times (goal: at most 1.2)"

echo "== history N against grep -c over the same journal ($(du -h "$journal" | cut -f1))"
record=$((records / 2))
for _ in $(seq "$runs"); do
  # (Not to /dev/null: grep knows it, and stops at the first match.)
  measure grep grep -c "\"record\":$record," "$journal" >"$dir/counted"
  measure history sh -c '"$0" history "$1" --users "$2" >/dev/null' "$tarvik" "$record" "$base"
done
read -r grepped _ <<<"$(median grep)"
read -r history historyKiB <<<"$(median history)"
echo "grep -c ${grepped} s, history $record ${history} s ${historyKiB} KiB: $(ratio "$history" "$grepped") times" \
  "(goals: at most 2, at most 16384 KiB)"

echo "== a start with a journal line of 300 MB"
fresh
head -c 314572800 /dev/zero | tr '\0' 'x' >"$journal"
echo >>"$journal"
chmod 600 "$journal"
measure longline-show "$tarvik" show 1 --users "$base" >/dev/null 2>&1
measure longline-set "$tarvik" set 1 city=Gnesta --users "$base" >/dev/null 2>&1
read -r showTime showKiB <<<"$(median longline-show)"
read -r setTime setKiB <<<"$(median longline-set)"
echo "show 1 ${showTime} s ${showKiB} KiB, set ${setTime} s ${setKiB} KiB (goal: under 16384 KiB)"

echo "== an editor's 50 saves on another node during an import of every record"
fresh
"$tarvik" import --quiet --users "$base" <"$dir/changed.jsonl" >/dev/null 2>&1 &
importer=$!
while [ ! -s "$journal" ]; do sleep 0.01; done
"$build/bench/fair_saves" "$base" "$journal" $((records / 3)) 50 || true
if kill -0 "$importer" 2>/dev/null; then echo "(the import was still running when the saves were done)"; fi
wait "$importer"
