#!/usr/bin/env bash
# The bash completion completes tarvik's commands, each command's options
# (from its --help), the words an option takes and set's field names (from
# tarvik fields).
#
#   tests/completion_check.sh TARVIK COMPLETION
set -uo pipefail

tarvik=${1:?usage: completion_check.sh TARVIK COMPLETION}
# shellcheck source=/dev/null
source "${2:?usage: completion_check.sh TARVIK COMPLETION}" || exit 1
failed=0

# What completing the last of the words (after tarvik) offers, one a line.
offered() {
  COMP_WORDS=("$tarvik" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tarvik
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
  local want=$1
  shift
  local got
  got=$(offered "$@")
  if [ "$got" != "$(printf '%s\n' $want | sort)" ]; then
    echo "completing '$*': offered [$(echo $got)], not [$want]"
    failed=1
  fi
}

expect "show list export import set delete undelete expire stats history undo settle journal fields serve" ""
expect "--tls-cert --tls-key --token-file" serve --t
expect "undelete undo" un
expect "--date-order --dry-run" import --d
expect "--dates" export --da
expect "--demo --dropfile" --d
expect "utf-8 cp1252 latin1 cp437" import --encoding ""
expect "dmy mdy ymd" set 3 --date-order ""
expect "json csv" export --format ""
expect "text csv json" list --format ""
expect "text csv json" stats --format ""
expect "--as-of" expire --as
expect "record name" import --key ""
expect "auto utf8 cp437 ascii acs" --charset ""
expect "trim" journal ""
expect "level=" set 3 lev
expect "setupFlags= setupFlags+= setupFlags-=" set 3 setupF
expect "exFlagsOff= exFlagsOff+= exFlagsOff-= exFlagsOn= exFlagsOn+= exFlagsOn-=" set 3 level=1 exF
expect "" set ""
expect "" set --where ""
expect "level=" set --where "'level = 10'" lev
exit "$failed"
