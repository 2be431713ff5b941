# bash completion for tamsel-list: its options, a directory after -C and
# --directory, and file names for FILE (every word after `--` is one).
# Installed as share/bash-completion/completions/tamsel-list, where
# bash-completion finds it by the command's name; it needs none of
# bash-completion's own functions, so `source` also takes it by hand.

_tamsel_list_words() {
  # $1: compgen's kind (-d directories, -f files), $2: the word so far.
  compopt -o filenames 2>/dev/null
  # shellcheck disable=SC2207
  COMPREPLY+=($(compgen "$1" -- "$2"))
}

_tamsel_list() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" before=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  ((COMP_CWORD > 1)) && before=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()
  # Names with blanks in them stay one word each.
  local IFS=$'\n' i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      _tamsel_list_words -f "$cur"
      return 0
    fi
  done
  # bash parts `--directory=DIR` at the `=` (COMP_WORDBREAKS): DIR is then
  # a word of its own, after "=".
  if [[ $prev == = && $before == --directory ]]; then
    _tamsel_list_words -d "$cur"
    return 0
  fi
  case $prev in
    -C | --directory)
      _tamsel_list_words -d "$cur"
      return 0
      ;;
    --cat | --index)
      # The name or number of an entry: only the archive knows them.
      return 0
      ;;
  esac
  case $cur in
    --directory=*)
      local dir=${cur#--directory=} d
      for d in $(compgen -d -- "$dir"); do COMPREPLY+=("--directory=$d"); done
      ;;
    -C?*)
      local dir=${cur#-C} d
      for d in $(compgen -d -- "$dir"); do COMPREPLY+=("-C$d"); done
      ;;
    -*)
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -W $'--json\n--sha256\n-C\n--directory\n--cat\n--index\n-h\n--help\n--version\n--' \
        -- "$cur"))
      ;;
    *)
      _tamsel_list_words -f "$cur"
      ;;
  esac
  return 0
}

complete -F _tamsel_list tamsel-list
