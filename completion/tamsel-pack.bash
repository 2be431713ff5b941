# bash completion for tamsel-pack: its options, a directory after -C, file
# names for OUT, STUB and ARCHIVE, and for the NAMEs the files that tamsel
# writes in DIR (the current directory without -C; every word after `--`
# is a NAME). Installed as share/bash-completion/completions/tamsel-pack,
# where bash-completion finds it by the command's name; it needs none of
# bash-completion's own functions, so `source` also takes it by hand.

_tamsel_pack_words() {
  # $1: compgen's kind (-d directories, -f files), $2: the word so far,
  # $3: the directory it is taken from (the current one when empty).
  compopt -o filenames 2>/dev/null
  local dir=$3
  # DIR as typed: quoted whole, or with blanks escaped, or from ~/.
  case $dir in
    \'*\' | \"*\") dir=${dir:1:-1} ;;
    *) dir=${dir//\\/} ;;
  esac
  # shellcheck disable=SC2088 # a ~/ as typed, left to expand here
  [[ $dir == "~/"* ]] && dir=$HOME/${dir#"~/"}
  # shellcheck disable=SC2207
  COMPREPLY+=($(CDPATH='' cd -- "${dir:-.}" 2>/dev/null && compgen "$1" -- "$2"))
}

_tamsel_pack() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" dir=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  # Names with blanks in them stay one word each.
  local IFS=$'\n' i
  # The words before this one: the last -C's DIR, and whether `--` ended
  # the options (an option's argument is never the end, even if it is --).
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -C)
        ((i + 1 < COMP_CWORD)) && dir=${COMP_WORDS[i + 1]}
        ((i++))
        ;;
      -o | --stub | --update | --remove)
        ((i++))
        ;;
      --)
        _tamsel_pack_words -f "$cur" "$dir"
        return 0
        ;;
    esac
  done
  case $prev in
    -C)
      _tamsel_pack_words -d "$cur" ""
      return 0
      ;;
    -o | --stub | --update)
      _tamsel_pack_words -f "$cur" ""
      return 0
      ;;
    --remove)
      # The name of an entry: only the archive knows them.
      return 0
      ;;
  esac
  case $cur in
    -*)
      # shellcheck disable=SC2207
      COMPREPLY=($(compgen -W $'-C\n-o\n--stub\n--update\n--remove\n--in-place\n--force\n-v\n--help\n--version\n--' \
        -- "$cur"))
      ;;
    *)
      _tamsel_pack_words -f "$cur" "$dir"
      ;;
  esac
  return 0
}

complete -F _tamsel_pack tamsel-pack
