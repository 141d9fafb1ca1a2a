#!/usr/bin/env bash
# make install puts the program (and tarvik-serve, which its serve runs),
# its manual page and its bash completion under PREFIX in DESTDIR, where
# the program's serve finds tarvik-serve, and make uninstall takes them
# out again; make
# run builds the program alone (not the tests and benchmarks) before it
# opens the editor.
#
#   tests/install_check.sh SOURCE BUILD
set -uo pipefail

source=${1:?usage: install_check.sh SOURCE BUILD}
build=${2:?usage: install_check.sh SOURCE BUILD}
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failed=0
fail() {
  echo "$*"
  failed=1
}

make -s -C "$source" install BUILD="$build" DESTDIR="$dest" PREFIX=/opt/tarvik JOBS=1 >"$dest/log" 2>&1 ||
  fail "make install failed: $(cat "$dest/log")"
root=$dest/opt/tarvik
for item in "bin/tarvik 755 $build/tarvik" "libexec/tarvik/tarvik-serve 755 $build/tarvik-serve" \
  "share/man/man1/tarvik.1 644 $build/tarvik.1" \
  "share/bash-completion/completions/tarvik 644 $source/doc/tarvik.bash"; do
  read -r path mode from <<<"$item"
  if [ ! -f "$root/$path" ]; then
    fail "make install made no $path"
    continue
  fi
  [ "$(stat -c %a "$root/$path")" = "$mode" ] || fail "$path has mode $(stat -c %a "$root/$path"), not $mode"
  cmp -s "$from" "$root/$path" || fail "$path is not $from"
done
[ -z "$(find "$dest" -type f ! -path "$root/*" ! -name log)" ] || fail "make install put files elsewhere"
help=$("$root/bin/tarvik" serve --help 2>&1) || fail "the installed tarvik serve --help failed: $help"
[[ "$help" == *"Usage: tarvik serve"* ]] || fail "the installed tarvik serve --help said: $help"

make -s -C "$source" uninstall DESTDIR="$dest" PREFIX=/opt/tarvik >"$dest/log" 2>&1 ||
  fail "make uninstall failed: $(cat "$dest/log")"
left=$(find "$root" -type f 2>/dev/null)
[ -z "$left" ] || fail "make uninstall left $left"
[ ! -e "$root/libexec/tarvik" ] || fail "make uninstall left the directory libexec/tarvik"
builds=$(make -n -s -C "$source" run BUILD="$build" JOBS=1 | grep '^cmake --build')
[ "$builds" = "cmake --build $build --target tarvik -j 1" ] || fail "make run builds: $builds"
exit "$failed"
