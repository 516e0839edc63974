#!/usr/bin/env bash
# install_tree_test.sh CMAKE BUILD SOURCE SCRATCH LAYOUT PROGRAM
#
# Installs BUILD with `cmake --install` into a prefix in SCRATCH and checks the
# tree file by file against the layout (gnu: the Debian one; windows: the flat
# one of the zip): nothing missing, nothing more, and every file the same as
# its source, the program the same as the build's PROGRAM.
set -euo pipefail
cmake=$1 build=$2 source=$3 scratch=$4 layout=$5 built=$6
. "$(dirname "$0")/lib.sh"

prefix=$scratch/prefix
fresh_dir "$scratch"
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }

case $layout in
  gnu) program=bin/tormil ;;
  windows) program=tormil.exe ;;
  *) fail "unknown layout $layout" ;;
esac
# Installed path, then the file it must equal.
mapfile -t expected < <(layout_of "$source" "$layout")

[ -x "$prefix/$program" ] || fail "$program is not installed as a program"
cmp -s "$prefix/$program" "$built" || fail "$program differs from the build's $built"
want=$( { echo "$program"; for entry in "${expected[@]}"; do echo "${entry%%=*}"; done; } |
        LC_ALL=C sort)
have=$(tree_of "$prefix")
if [ "$want" != "$have" ]; then
  diff <(echo "$want") <(echo "$have") | sed -n 's/^</missing: /p; s/^>/unexpected: /p' >&2
  fail "the installed tree is not the $layout layout"
fi
for entry in "${expected[@]}"; do
  cmp -s "$prefix/${entry%%=*}" "${entry#*=}" || fail "${entry%%=*} differs from ${entry#*=}"
  if is_program_file "${entry%%=*}"; then
    [ -x "$prefix/${entry%%=*}" ] || fail "${entry%%=*} is not installed executable"
  else
    [ ! -x "$prefix/${entry%%=*}" ] || fail "${entry%%=*} is installed executable"
  fi
done
# The README's links lead to installed files.
case $layout in
  gnu) readme=$prefix/share/doc/tormil/README.md ;;
  *) readme=$prefix/README.md ;;
esac
while IFS= read -r link; do
  [ -e "$(dirname "$readme")/$link" ] || fail "the installed README links to $link, which is not installed"
done < <(grep -o '](\(docs\|bench\|examples\|CONTRIBUTING\)[^)#]*' "$readme" | sed 's/^](//')
echo "installed tree ($layout): $(wc -l <<<"$have") files, as laid out"
