#!/usr/bin/env bash
# The manual page renders with man -l, groff finds nothing to warn of in
# it, and it holds every command that tarvik --help lists and every option
# of the program's help and of each command's.
#
#   tests/man_page_check.sh TARVIK PAGE
set -uo pipefail

tarvik=${1:?usage: man_page_check.sh TARVIK PAGE}
page=${2:?usage: man_page_check.sh TARVIK PAGE}
failed=0
fail() {
  echo "$*"
  failed=1
}

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# Wide, so that no word is broken at a line's end; ASCII, so that a dash is
# a dash.
rendered=$(MANWIDTH=2000 MANPAGER=cat PAGER=cat man -E ascii -l "$page" 2>"$errors") || fail "man -l failed"
[ -s "$errors" ] && fail "man -l said: $(cat "$errors")"
warnings=$(groff -man -Tascii -ww -z "$page" 2>&1)
[ -n "$warnings" ] && fail "groff warns: $warnings"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS COMMANDS FILES "EXIT STATUS" EXAMPLES; do
  grep -q "^$section\$" <<<"$rendered" || fail "no section $section"
done

help=$("$tarvik" --help) || fail "tarvik --help failed"
commands=$(sed -n '/^Commands, for scripts/,$p' <<<"$help" | grep -E '^  [a-z]' | awk '{print $1}')
[ "$(wc -w <<<"$commands")" -ge 12 ] || fail "too few commands found in --help: $commands"
all=$help
for command in $commands; do
  # Its own options, not those of the commands in its examples.
  all+=$'\n'$("$tarvik" "$command" --help | sed '/^Examples:/,$d') || fail "tarvik $command --help failed"
done
options=$(grep -oE -- '(^|[^a-zA-Z0-9-])--?[a-zA-Z][a-zA-Z-]*' <<<"$all" | sed -E 's/^[^-]*//' | sort -u)
[ "$(wc -w <<<"$options")" -ge 20 ] || fail "too few options found in the help: $options"

for word in $commands $options; do
  grep -qE -- "(^|[^a-zA-Z-])$word([^a-zA-Z-]|\$)" <<<"$rendered" || fail "not in the manual page: $word"
done
exit "$failed"
