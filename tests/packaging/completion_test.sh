#!/usr/bin/env bash
# completion_test.sh PROGRAM SCRIPT SCRATCH
#
# Loads bash-completion and the completion SCRIPT into this shell, then
# completes command lines as bash would (COMP_WORDS split at blanks and at =,
# COMP_CWORD, COMP_LINE, COMP_POINT), with PROGRAM as the command, so that its
# --help is the one parsed. Each case gives the words expected in COMPREPLY,
# in any order.
set -uo pipefail
program=$(realpath -e "$1") script=$(realpath -e "$2") scratch=$3
. "$(dirname "$0")/lib.sh"

framework=/usr/share/bash-completion/bash_completion
[ -f "$framework" ] || missing_tool "$framework is missing (Debian package bash-completion)"

# A directory to complete names in: directories alpha and beta, and files
# beside them whose names start the same.
fresh_dir "$scratch"
mkdir "$scratch/alpha" "$scratch/beta"
touch "$scratch/alpha.txt" "$scratch/beta-list.txt" "$scratch/list-a.txt"
# And a working directory for -C, whose names differ.
mkdir -p "$scratch/work/sub"
touch "$scratch/work/repeat-a.txt" "$scratch/work/sub/b.txt"
cd "$scratch" || fail "cannot enter $scratch"

# bash-completion is written for interactive shells, where nounset is off.
set +u
. "$framework"
. "$script"
registered=$(complete -p tormil 2>/dev/null) || fail "the script registers no completion for tormil"
[[ $registered =~ -F\ ([^ ]+) ]] || fail "unexpected registration: $registered"
function=${BASH_REMATCH[1]}

# completions LINE: COMPREPLY for LINE, the cursor at its end, sorted, one a
# line.
completions() {
  local line=$1 word words
  read -r -a words <<<"$line"
  COMP_WORDS=()
  for word in "${words[@]}"; do
    # The = of --option=value is a word of its own, as COMP_WORDBREAKS makes it.
    if [[ $word == --*=* ]]; then
      COMP_WORDS+=("${word%%=*}" "=" "${word#*=}")
      [ -n "${word#*=}" ] || unset 'COMP_WORDS[-1]'
    else
      COMP_WORDS+=("$word")
    fi
  done
  [[ $line == *" " || $line == *= ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$program
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$program ${line#* }"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local previous=""
  [ "$COMP_CWORD" -gt 0 ] && previous=${COMP_WORDS[COMP_CWORD - 1]}
  "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "$previous"
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

faults=0
# expect LINE WORD...: completing LINE offers exactly WORD...
expect() {
  local line=$1
  shift
  local want have
  want=$( [ $# -eq 0 ] || printf '%s\n' "$@" | LC_ALL=C sort)
  have=$(completions "$line")
  if [ "$want" != "$have" ]; then
    echo "FAIL: '$line' completes to [$(echo $have)], not [$(echo $want)]" >&2
    faults=$((faults + 1))
  fi
}

# The options that the usage text lists, in its first column.
usage=$("$program" --help) || fail "$program --help failed"
options=$(grep -E '^[[:blank:]]+-' <<<"$usage" | sed -E 's/^[[:blank:]]+//; s/[[:blank:],].*//' |
          LC_ALL=C sort -u)
[ -n "$options" ] || fail "$program --help lists no options"

# Option names: all of them where an option may stand, the matching ones for
# a prefix.
expect "tormil " $options
expect "tormil --" $(grep '^--' <<<"$options")
expect "tormil --con" --console-encoding
expect "tormil --mode 1 --th" --threads
expect "tormil -C alpha " $options

# The values of the options that take a choice.
expect "tormil --mode " 1 2 train evaluate
expect "tormil --mode t" train
expect "tormil --mode=e" evaluate
expect "tormil --engine " fast reference
expect "tormil --engine=r" reference
expect "tormil --console-encoding " auto utf-8 cp932
expect "tormil --console-encoding u" utf-8
expect "tormil --progress " auto always never
expect "tormil --progress a" auto always
# Counts and unknown options' values get nothing.
expect "tormil --threads "
expect "tormil --jobs 2"
expect "tormil --unknown=x"

# -C: directories only; --list: files, and the directories to reach them.
expect "tormil -C " alpha beta work
expect "tormil -C al" alpha
expect "tormil --mode 2 -C b" beta
expect "tormil --list " alpha alpha.txt beta beta-list.txt list-a.txt work
expect "tormil --list l" list-a.txt
expect "tormil --list=a" alpha alpha.txt
# --list with -C: names in that directory, as the program reads them there;
# an absolute name is completed as it is.
expect "tormil -C work --list " repeat-a.txt sub/
expect "tormil -Cwork --list r" repeat-a.txt
expect "tormil -C work --list=s" sub/
expect "tormil -C work --list sub/" sub/b.txt
expect "tormil -C work --list $scratch/al" "$scratch/alpha" "$scratch/alpha.txt"
expect "tormil -C nowhere --list "
# --report: its page, then its records, are files.
expect "tormil --report " alpha alpha.txt beta beta-list.txt list-a.txt work
expect "tormil --report page.html l" list-a.txt
expect "tormil --report page.html list-a.txt a" alpha alpha.txt

# Where the usage text lists an option's choices, the completion offers
# exactly those.
while read -r option choices; do
  # shellcheck disable=SC2086
  expect "tormil $option " ${choices//|/ }
done < <(grep -E '^[[:blank:]]+-[^ ]+ [^ ]+\|' <<<"$usage" | sed -E 's/^[[:blank:]]+//; s/^([^ ]+ [^ ]+).*/\1/')

[ "$faults" -eq 0 ] || fail "$faults completions differ"
echo "bash completion: every case completes as expected"
