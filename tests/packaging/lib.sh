# Shared by the packaging tests (sourced, bash).
#
# A test that lacks a tool skips (status 77, which ctest reports as skipped)
# with a line saying which tool and where it comes from; under CI, where
# scripts/install-deps has installed everything, a missing tool fails it.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

missing_tool() {
  if [ -n "${CI:-}" ]; then
    fail "$1 (CI installs it with scripts/install-deps)"
  fi
  echo "SKIP: $1 (scripts/install-deps installs it)"
  exit 77
}

# need TOOL PACKAGE: the program TOOL, from the Debian package PACKAGE.
need() {
  command -v "$1" >/dev/null 2>&1 || missing_tool "$1 is missing (Debian package $2)"
}

# fresh_dir DIR: DIR, empty.
fresh_dir() {
  rm -rf "$1"
  mkdir -p "$1"
}

# The files under DIR, as relative paths, one a line, sorted.
tree_of() {
  (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort)
}

# layout_of SOURCE LAYOUT: the files that installing gives, beside the
# program, one a line as INSTALLED=SOURCE_FILE; LAYOUT is gnu (Linux, the
# Debian package) or windows (the zip).
layout_of() {
  local source=$1 layout=$2 doc docs examples page file
  case $layout in
    gnu)
      doc=share/doc/tormil docs=share/doc/tormil/docs examples=share/doc/tormil/examples
      echo "share/man/man1/tormil.1=$source/docs/tormil.1"
      echo "share/bash-completion/completions/tormil=$source/packaging/bash-completion/tormil"
      ;;
    windows) doc="" docs=docs examples=examples ;;
    *) fail "unknown layout $layout" ;;
  esac
  echo "${doc:+$doc/}README.md=$source/README.md"
  echo "${doc:+$doc/}CONTRIBUTING.md=$source/CONTRIBUTING.md"
  echo "${doc:+$doc/}bench/results.md=$source/bench/results.md"
  for page in "$source"/docs/*.md; do echo "$docs/${page##*/}=$page"; done
  while IFS= read -r file; do
    case $file in out/* | */out/*) continue ;; esac
    echo "$examples/$file=$source/examples/$file"
  done < <(tree_of "$source/examples")
}

# The installed files that are programs: the cluster recipes and the
# sweep's scripts.
is_program_file() {
  case $1 in
    */examples/cluster/submit | */examples/cluster/run-parallel | */examples/cluster/*.sbatch) return 0 ;;
    examples/cluster/submit | examples/cluster/run-parallel | examples/cluster/*.sbatch) return 0 ;;
    */examples/sweep/run-sweep | */examples/sweep/picture) return 0 ;;
    examples/sweep/run-sweep | examples/sweep/picture) return 0 ;;
  esac
  return 1
}

# expected_outputs DIR: the names of the files that the job files listed in
# DIR's repeat.txt (mode 1: weights, report, log) and calrep.txt (mode 2:
# result, report) name as their outputs, one a line. Read from the job files
# themselves, so that the check follows the example when it changes.
expected_outputs() {
  local dir=$1 list mode count job tokens i
  for list in repeat.txt calrep.txt; do
    [ "$list" = repeat.txt ] && mode=1 || mode=2
    read -r -d '' -a tokens < <(tr -d '\r' <"$dir/$list") || true
    count=${tokens[0]:-0}
    for ((i = 1; i <= count; i++)); do
      job=${tokens[i]}
      local settings
      read -r -d '' -a settings < <(tr -d '\r' <"$dir/$job") || true
      if [ "$mode" = 1 ]; then
        printf '%s\n' "${settings[8]}" "${settings[9]}" "${settings[10]}"
      else
        printf '%s\n' "${settings[6]}" "${settings[7]}"
      fi
    done
  done
}

# run_example_against EXAMPLES WORK REFERENCE PROGRAM [WRAPPER...]:
# runs mode 1 and then mode 2 of the example in EXAMPLES, in a copy of it,
# with PROGRAM (started through WRAPPER when one is given) and with REFERENCE,
# the build's own program, in another copy; every run must end with status 0,
# every output the job files name must exist, and both copies must end up
# with the same files, byte for byte, and both programs with the same console
# output.
run_example_against() {
  local examples=$1 work=$2 reference=$3 program=$4
  shift 4
  local wrapper=("$@")
  local outputs
  outputs=$(expected_outputs "$examples")
  [ -n "$outputs" ] || fail "no output files named by the job files in $examples"
  local side command mode status
  for side in packaged reference; do
    rm -rf "${work:?}/$side"
    mkdir -p "$work"
    cp -R "$examples" "$work/$side"
    if [ "$side" = packaged ]; then
      command=("${wrapper[@]}" "$program")
    else
      command=("${wrapper[@]}" "$reference")
    fi
    for mode in 1 2; do
      status=0
      (cd "$work/$side" && "${command[@]}" --mode "$mode" \
         >"$work/$side-stdout-$mode.txt" 2>"$work/$side-stderr-$mode.txt") || status=$?
      if [ "$status" -ne 0 ]; then
        cat "$work/$side-stderr-$mode.txt" >&2
        fail "the $side program's mode $mode ended with status $status"
      fi
    done
  done
  local name
  while IFS= read -r name; do
    [ -s "$work/packaged/$name" ] || fail "the packaged program did not write $name"
  done <<<"$outputs"
  diff -r "$work/packaged" "$work/reference" >&2 ||
    fail "the packaged program's files differ from the build's"
  for mode in 1 2; do
    cmp "$work/packaged-stdout-$mode.txt" "$work/reference-stdout-$mode.txt" >&2 ||
      fail "the packaged program's console output of mode $mode differs from the build's"
  done
  echo "the packaged program ran the example as the build's does:" $outputs
}
