#!/usr/bin/env bash
# The sweep's page in a real browser: sweeps trained by the program and
# recorded with --summary, their pages made by --report, and Debian's
# chromium driven by puppeteer-core (installed by scripts/install-deps in
# tests/page/browser).
#
#   browser_test.sh PROGRAM SOURCE_DIR ARTEFACT_DIR small|large|example
#
# small: fourteen jobs, one named with markup and one in Japanese, run as two
# shards with a record each; one shard run again, whose jobs are then
# skipped as done; and a batch of one job that fails, named with markup too,
# recorded with the second shard. The screenshot is left in ARTEFACT_DIR.
# large: ten thousand jobs, from the record of 48 trained ones (see
# sweep_fixture.py repeat). example: the README's picture of
# examples/sweep, drawn by its own script into ARTEFACT_DIR.
# Exits 77 (skipped) when node, chromium or puppeteer-core is missing, except
# under CI, where that fails.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 PROGRAM SOURCE_DIR ARTEFACT_DIR small|large|example" >&2; exit 2; }
program=$1
source_dir=$(cd "$2" && pwd)
artefacts=$3
mode=$4
here=$source_dir/tests/page

missing() {
  if [ -n "${CI:-}" ]; then
    echo "FAIL: $* (scripts/install-deps installs it)" >&2
    exit 1
  fi
  echo "SKIP: $* (scripts/install-deps installs it)"
  exit 77
}
command -v node >/dev/null || missing "node is not installed"
command -v "${TORMIL_CHROMIUM:-chromium}" >/dev/null || missing "chromium is not installed"
[ -d "$here/browser/node_modules/puppeteer-core" ] || missing "puppeteer-core is not installed in $here/browser"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tormil-page.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
sweep=$scratch/sweep
mkdir -p "$artefacts"

fixture=$here/sweep_fixture.py
# Runs the program in the sweep; its console goes to a file, shown when it
# ends with another status than the one expected.
run() {
  local expected=$1
  shift
  local status=0
  "$program" "$@" -C "$sweep" >"$scratch/run.out" 2>&1 || status=$?
  if [ "$status" -ne "$expected" ]; then
    cat "$scratch/run.out"
    echo "FAIL: tormil $* ended with status $status, not $expected" >&2
    exit 1
  fi
}

case $mode in
  small)
    python3 "$fixture" jobs "$sweep" 12 --names
    run 0 --mode 1 --split 2
    run 0 --mode 1 --jobs 4 --shard 0/2 --summary record-0.tsv
    run 0 --mode 1 --jobs 4 --shard 1/2 --summary record-1.tsv
    # The first shard again: every job is done, and recorded as skipped.
    run 0 --mode 1 --shard 0/2 --resume record-0.tsv
    # A batch whose one job fails, added to the second shard's record.
    python3 "$fixture" failing "$sweep" "x/<script>window.__pwned=2</script>.txt" failing.txt
    run 1 --mode 1 --list failing.txt --summary record-1.tsv
    run 0 --report page.html record-0.tsv record-1.tsv
    node "$here/browser/page_test.mjs" small "$sweep/page.html" "$sweep" "$artefacts/page-small.png"
    ;;
  large)
    python3 "$fixture" jobs "$sweep" 48
    run 0 --mode 1 --jobs 4 --summary trained.tsv
    python3 "$fixture" repeat "$sweep/trained.tsv" "$sweep/record.tsv" 10000
    run 0 --report page.html record.tsv
    node "$here/browser/page_test.mjs" large "$sweep/page.html" 10000
    ;;
  example)
    # The sweep as run-sweep runs it, and its picture as the README shows
    # it; the script fails when the page asks for anything, writes to the
    # console or leaves a job out.
    "$source_dir/examples/sweep/picture" "$program" "$artefacts/example-page.png" "$scratch/example" \
      >"$scratch/run.out" 2>&1 || { cat "$scratch/run.out"; exit 1; }
    tail -n 2 "$scratch/run.out"
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
