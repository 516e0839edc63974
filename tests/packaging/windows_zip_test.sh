#!/usr/bin/env bash
# windows_zip_test.sh CMAKE CPACK BUILD SOURCE SCRATCH REFERENCE WINE_RUN
#
# Makes the Windows zip of the cross build BUILD with CPack, checks that it
# holds tormil.exe, README.md, CONTRIBUTING.md, docs/, bench/results.md and
# examples/ under one top directory and
# nothing else, unpacks it, and runs the unpacked tormil.exe (under Wine,
# through WINE_RUN) on the unpacked example against the build's own REFERENCE.
set -euo pipefail
cmake=$1 cpack=$2 build=$3 source=$4 scratch=$5 reference=$6 wine_run=$7
. "$(dirname "$0")/lib.sh"
need wine wine

fresh_dir "$scratch"
"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G ZIP failed"; }
archives=("$scratch"/*.zip)
[ ${#archives[@]} -eq 1 ] && [ -f "${archives[0]}" ] || fail "cpack made no single zip: ${archives[*]}"
zip=${archives[0]}
top=$(basename "$zip" .zip)
echo "archive: ${zip##*/}"

mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && "$cmake" -E tar xf "$zip")
[ "$(ls "$scratch/unpacked")" = "$top" ] || fail "the zip's top level is not just $top/"
root=$scratch/unpacked/$top
want=$( {
  echo tormil.exe
  echo README.md
  echo CONTRIBUTING.md
  echo bench/results.md
  (cd "$source" && ls docs/*.md)
  tree_of "$source/examples" | grep -v -e '^out/' -e '/out/' | sed 's|^|examples/|'
} | LC_ALL=C sort)
have=$(tree_of "$root")
if [ "$want" != "$have" ]; then
  diff <(echo "$want") <(echo "$have") | sed -n 's/^</missing: /p; s/^>/unexpected: /p' >&2
  fail "the zip does not hold the program, the documentation and the example"
fi
run_example_against "$root/examples" "$scratch/runs" "$reference" "$root/tormil.exe" "$wine_run"
