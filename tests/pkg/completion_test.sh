#!/usr/bin/env bash
# The bash completion of a program: the script parses (bash -n), and bash
# with it sourced completes each line of the program's table as the table
# says, in a directory holding a file, a directory and a directory with a
# blank in its name.
#
#   completion_test.sh SCRIPT PROGRAM
set -uo pipefail
. "$(dirname "$0")/common.sh"

script=$(realpath "$1") program=$2
bash -n "$script" || fail "bash -n: the completion script does not parse"

mkdir -p "$scratch/here/out" "$scratch/here/my dir"
: >"$scratch/here/GAME.EXE"
: >"$scratch/here/out/TITLE.PIC"
: >"$scratch/here/my dir/MUSIC.DAT"

# complete WORD...: the words bash offers for the last WORD of the line
# `WORD...` (the command first, the word being completed last), each
# followed by '|'. The home directory is the one the line runs in, and a
# CDPATH that also has an out/ must not change where a name is looked for.
mkdir -p "$scratch/cdpath/out"
complete_line() {
  (cd "$scratch/here" && HOME=$scratch/here CDPATH=$scratch/cdpath bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    spec=$(complete -p "$1") || exit 1
    function=${spec#*-F }
    function=${function%% *}
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s|" "${COMPREPLY[@]}"' complete "$script" "$@")
}

# The line, and what bash must offer for its last word (sorted).
case $program in
  tamsel-list)
    cases=(
      "tamsel-list --js"            "--json|"
      "tamsel-list --s"             "--sha256|"
      "tamsel-list -"               "--|--cat|--directory|--help|--index|--json|--sha256|--version|-C|-h|"
      "tamsel-list G"               "GAME.EXE|"
      "tamsel-list --json G"        "GAME.EXE|"
      "tamsel-list -C ''"           "my dir|out|"
      "tamsel-list --directory o"   "out|"
      "tamsel-list --directory = m" "my dir|"
      "tamsel-list -Co"             "-Cout|"
      "tamsel-list --directory=o"   "--directory=out|"
      "tamsel-list --cat ''"        ""
      "tamsel-list --index ''"      ""
      "tamsel-list -- -"            ""
      "tamsel-list -- G"            "GAME.EXE|"
    )
    ;;
  tamsel-pack)
    options="--|--force|--help|--in-place|--remove|--stub|--update|--version|-C|-o|-v|"
    cases=(
      "tamsel-pack -"                      "$options"
      "tamsel-pack --u"                    "--update|"
      "tamsel-pack --in"                   "--in-place|"
      "tamsel-pack G"                      "GAME.EXE|"
      "tamsel-pack -o G"                   "GAME.EXE|"
      "tamsel-pack --stub G"               "GAME.EXE|"
      "tamsel-pack --update G"             "GAME.EXE|"
      "tamsel-pack -C ''"                  "my dir|out|"
      "tamsel-pack -C out ''"              "TITLE.PIC|"
      "tamsel-pack -C out G"               ""
      "tamsel-pack -C out --stub G"        "GAME.EXE|"
      "tamsel-pack -C out -o T"            ""
      "tamsel-pack -C \"'my dir'\" M"      "MUSIC.DAT|"
      "tamsel-pack -C 'my\\ dir' M"        "MUSIC.DAT|"
      "tamsel-pack -C out -- T"            "TITLE.PIC|"
      "tamsel-pack -C '~/out' T"           "TITLE.PIC|"
      "tamsel-pack --update GAME.EXE --remove ''" ""
      "tamsel-pack -- -"                   ""
      "tamsel-pack -o -- -"                "$options"
      "tamsel-pack --update A --remove -- -" "$options"
    )
    ;;
  *)
    fail "no completion cases for $program"
    finish
    ;;
esac
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  eval "words=(${cases[i]})"
  got=$(complete_line "${words[@]}" | tr '|' '\n' | sed '/^$/d' | LC_ALL=C sort | tr '\n' '|')
  [ "$got" = "${cases[i + 1]}" ] ||
    fail "completing '${cases[i]}' offered '$got', expected '${cases[i + 1]}'"
done

finish
