# bash completion for tarvik: its commands, each command's options (as its
# --help gives them), the words an option takes, and the field names
# (as tarvik fields gives them) for set's FIELD=VALUE.

_tarvik_words() {
  local IFS=$'\n'
  COMPREPLY=($(compgen -W "$1" -- "$2"))
}

_tarvik() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]}
  local commands='show list export import set delete undelete expire stats history undo settle journal fields serve'
  local command='' i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case " $commands " in
      *" ${COMP_WORDS[i]} "*)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done

  # The words an option takes.
  case $prev in
    --users | --dropfile | --tls-cert | --tls-key | --token-file)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --system-dir | --demo)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --charset) _tarvik_words $'auto\nutf8\ncp437\nascii\nacs' "$cur"; return ;;
    --key) _tarvik_words $'record\nname' "$cur"; return ;;
    --date-order) _tarvik_words $'dmy\nmdy\nymd' "$cur"; return ;;
    --dates) _tarvik_words $'dmy\niso' "$cur"; return ;;
    --encoding) _tarvik_words $'utf-8\ncp1252\nlatin1\ncp437' "$cur"; return ;;
    --separator) _tarvik_words $'tab\n,\n;\n|' "$cur"; return ;;
    --format)
      case $command in
        show | history) _tarvik_words $'text\njson' "$cur" ;;
        list | fields | stats) _tarvik_words $'text\ncsv\njson' "$cur" ;;
        *) _tarvik_words $'json\ncsv' "$cur" ;;
      esac
      return
      ;;
    --record-size | --node | --esc-delay | --find | --where | --as-of | --batch | --before | --keep-days | --listen)
      return
      ;;
  esac

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      _tarvik_words $'--users\n--record-size\n--system-dir\n--node\n--charset\n--dropfile\n--esc-delay\n--demo\n--help\n--version' "$cur"
    else
      _tarvik_words "${commands// /$'\n'}" "$cur"
    fi
    return
  fi

  if [[ $cur == -* ]]; then
    local options
    options=$("$program" "$command" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u)
    _tarvik_words "$options" "$cur"
    return
  fi

  case $command in
    journal)
      _tarvik_words 'trim' "$cur"
      ;;
    set)
      # After the record number (or --where and its condition), FIELD=,
      # FIELD+= or FIELD-=.
      if [[ $COMP_CWORD -gt $((i + 1)) && $cur != *=* ]]; then
        local fields
        fields=$("$program" fields --format csv 2>/dev/null | tail -n +3 | cut -d, -f1)
        local flagSets=$'setupFlags\naccessFlags\nexFlagsOn\nexFlagsOff'
        local words field
        for field in $fields; do
          words+="$field="$'\n'
        done
        for field in $flagSets; do
          words+="$field+="$'\n'"$field-="$'\n'
        done
        _tarvik_words "$words" "$cur"
        compopt -o nospace 2>/dev/null
      fi
      ;;
    import | export | show | list | history | undo | settle | delete | undelete | expire | stats | fields | serve)
      ;;
  esac
}

complete -o default -F _tarvik tarvik
