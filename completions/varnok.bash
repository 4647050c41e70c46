# bash completion for varnok                              -*- shell-script -*-
#
# Installed as share/bash-completion/completions/varnok, where the
# bash-completion package loads it on the first `varnok <TAB>`; without that
# package, `source` it from ~/.bashrc. It needs nothing but bash itself.
#
# Completes the commands (`varnok help` and `varnok date` take theirs too),
# each command's options, the choices of an option that has them (formats,
# encodings, line ends, quoting, NUL bytes, the --columns list item by item),
# directories for --out-dir and file names where a file goes. An option's
# value may follow it as the next word or after `=` (--format=jsonl).

_varnok_commands='convert check build date help'
_varnok_date_operations='add diff weekday format valid'
_varnok_columns='archive entry day date text'

# The options of command $1 ("" for varnok itself; date operations take only
# the help).
_varnok_options() {
  case $1 in
    convert)
      echo '-h --help -o --output --out-dir --format --encoding -j --jobs -q --quiet --strict' \
        '--columns --since --until --limit --delimiter --tsv --line-end --quote --no-header' \
        '--bom --nul --lossless --compression --match -i --ignore-case'
      ;;
    check) echo '-h --help --json --summary' ;;
    build) echo '-h --help -o --output --encoding --format --delimiter --tsv --no-header --columns -q --quiet' ;;
    '') echo '-h --help -V --version' ;;
    *) echo '-h --help' ;;
  esac
}

# The choices for the value of option $2 of command $1; status 1 when the
# option takes no value.
_varnok_choices() {
  case $1:$2 in
    convert:--format) echo 'csv jsonl legacy parquet' ;;
    build:--format) echo 'csv jsonl' ;;
    convert:--encoding) echo 'cp437 cp1252 latin1 raw utf8' ;;
    build:--encoding) echo 'cp437 cp1252 latin1 raw utf8' ;;
    convert:--line-end) echo 'crlf lf' ;;
    convert:--quote) echo 'all minimal' ;;
    convert:--nul) echo 'replace drop keep' ;;
    convert:--compression) echo 'zstd none' ;;
    *) return 1 ;;
  esac
}

# COMPREPLY from the words of $1 that start with $2.
_varnok_reply() {
  local IFS=$' \t\n'
  # shellcheck disable=SC2207 # the words have no blanks
  COMPREPLY=($(compgen -W "$1" -- "$2"))
}

# COMPREPLY from the names of files (or, with $1 -d, directories) that start
# with $2, names with blanks kept whole.
_varnok_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$1" -- "$2")
}

_varnok() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=''
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # Bash splits `--format=js` at the `=`: the words are `--format`, `=` and
  # `js` (or, right after the `=`, `--format` and `=`).
  if [[ $cur == '=' ]]; then
    cur=''
  elif [[ $prev == '=' && $COMP_CWORD -gt 1 ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi

  # The command, the date operation, and for `help` the words after it.
  local command='' operation='' k word
  for ((k = 1; k < COMP_CWORD; k++)); do
    word=${COMP_WORDS[k]}
    [[ $word == -* || $word == '=' ]] && continue
    if [[ -z $command ]]; then
      command=$word
    elif [[ ($command == date || $command == help) && -z $operation ]]; then
      operation=$word
    fi
  done

  if [[ $command == help ]]; then
    case $operation in
      '')
        if [[ $cur == -* ]]; then
          _varnok_reply '-h --help' "$cur"
        else
          _varnok_reply "$_varnok_commands" "$cur"
        fi
        ;;
      date) [[ $COMP_CWORD -eq 3 ]] && _varnok_reply "$_varnok_date_operations" "$cur" ;;
    esac
    return 0
  fi

  # The value of an option.
  local choices
  if choices=$(_varnok_choices "$command" "$prev"); then
    _varnok_reply "$choices" "$cur"
    return 0
  fi
  case $command:$prev in
    convert:-o | convert:--output | build:-o | build:--output)
      _varnok_files -f "$cur"
      return 0
      ;;
    convert:--out-dir)
      _varnok_files -d "$cur"
      return 0
      ;;
    convert:--columns)
      # A list: the items given so far stay, the last one is completed.
      local given=${cur%"${cur##*,}"} item=${cur##*,} column
      COMPREPLY=()
      for column in $_varnok_columns; do
        [[ $column == "$item"* && ",$given" != *",$column,"* ]] && COMPREPLY+=("$given$column")
      done
      compopt -o nospace 2>/dev/null
      return 0
      ;;
    convert:--since | convert:--until | convert:--limit | convert:--delimiter | convert:-j | \
      convert:--jobs)
      COMPREPLY=() # a date, a number or a byte: nothing to offer
      return 0
      ;;
  esac

  if [[ $cur == -* ]]; then
    local options
    options=$(_varnok_options "$command")
    [[ $command == date && -n $operation ]] && options=$(_varnok_options "date $operation")
    _varnok_reply "$options" "$cur"
    return 0
  fi
  case $command in
    '') _varnok_reply "$_varnok_commands" "$cur" ;;
    date) [[ -z $operation ]] && _varnok_reply "$_varnok_date_operations" "$cur" ;;
    convert | check | build) _varnok_files -f "$cur" ;;
  esac
  return 0
}

complete -F _varnok varnok
