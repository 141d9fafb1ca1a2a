#!/usr/bin/env bash
# The figures of `tarvik serve` on a base of RECORDS generated callers
# (GeneratedCaller), each against its anchor in one run:
#  - the first sort by name (goal: within 1 s), then any page of any order
#    (goal: p95 within 50 ms), the largest page (goal: under 64 KiB), a
#    find's first page against `tarvik list --find` (goal: within 1.2x), and
#    a new client's page while 200 keep-alive connections and 20 event
#    streams are open (goal: within a second): bench/web_pages.cpp;
#  - wrk with 200 connections for 10 s on the users page in name order
#    (goal: 0 errors, p99 under 100 ms);
#  - the same while SAVERS loops save through the form side by side (goal:
#    every save in the base and in the journal).
#
#   bench/web.sh BUILD [RECORDS] [SAVERS] [SAVES]
set -euo pipefail

build=${1:?usage: bench/web.sh BUILD [RECORDS] [SAVERS] [SAVES]}
records=${2:-1000000}
savers=${3:-4}
saves=${4:-100}
tarvik=$build/tarvik
dir=$(mktemp -d /tmp/tarvik-web-bench.XXXXXX)
serve=
cleanup() {
  [ -n "$serve" ] && kill "$serve" 2>/dev/null && wait "$serve" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
base=$dir/users.bin

"$build/bench/make_user_base" "$base" "$records"
cat "$base" >/dev/null
"$tarvik" serve --users "$base" --listen 127.0.0.1:0 >"$dir/line" 2>"$dir/serve.err" &
serve=$!
for _ in $(seq 100); do [ -s "$dir/line" ] && break; sleep 0.1; done
login=$(grep -o 'http://[^ ]*' "$dir/line")
origin=${login%%/login*}
cookie=$("$build/bench/web_pages" login "$login")
[ -n "$cookie" ] || { echo "no session"; cat "$dir/serve.err"; exit 1; }
echo "== $(date -u +%Y-%m-%d) load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs, $records records"

"$build/bench/web_pages" pages "$origin" "$cookie" "$tarvik" "$base"
echo "the server's peak memory after every order and three finds: $(sed -n 's/^VmHWM:\s*//p' "/proc/$serve/status")"

echo "== wrk, 200 connections, 10 s, /users?sort=name&page=777"
wrk -t 4 -c 200 -d 10s --latency -H "Cookie: $cookie" "$origin/users?sort=name&page=777" | tee "$dir/wrk"
grep -q "Non-2xx" "$dir/wrk" && { echo "wrk had answers that were no page"; exit 1; }
grep -q "Socket errors" "$dir/wrk" && { echo "wrk had socket errors"; exit 1; }

echo "== wrk as above, while $savers loops save $saves times each"
wrk -t 4 -c 200 -d 10s --latency -H "Cookie: $cookie" "$origin/users?sort=name&page=777" >"$dir/wrk2" &
load=$!
"$build/bench/web_pages" saves "$origin" "$cookie" "$base" "$savers" "$saves"
wait "$load"
grep -E "Latency|99%|requests in|Socket|Non-2xx" "$dir/wrk2"
missing=0
for t in $(seq 0 $((savers - 1))); do
  record=$((t + 1))
  want="load $t $((saves - 1))"
  got=$("$tarvik" show "$record" --users "$base" --format json | sed -n 's/.*"comment":"\([^"]*\)".*/\1/p')
  [ "$got" = "$want" ] || { echo "record $record holds '$got', not '$want'"; missing=1; }
  journalled=$("$tarvik" history "$record" --users "$base" --format json | grep -c "\"after\":\"load $t " || true)
  [ "$journalled" = "$saves" ] || { echo "record $record: $journalled of $saves saves in the journal"; missing=1; }
done
[ "$missing" = 0 ] && echo "every save is in the base and in the journal: $((savers * saves)) saves"
exit "$missing"
