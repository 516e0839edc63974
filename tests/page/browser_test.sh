#!/usr/bin/env bash
# The sweep's page in a real browser: a sweep trained by the program, its
# record, the page made by --report, and Debian's chromium driven by
# puppeteer-core (installed by scripts/install-deps in tests/page/browser).
#
#   browser_test.sh PROGRAM SOURCE_DIR ARTEFACT_DIR small|large
#
# small: a dozen jobs with odd names and every outcome, dealt into two
# records; the screenshot is left in ARTEFACT_DIR. large: ten thousand jobs.
# Exits 77 (skipped) when node, chromium or puppeteer-core is missing, except
# under CI, where that fails.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 PROGRAM SOURCE_DIR ARTEFACT_DIR small|large" >&2; exit 2; }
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
command -v xxh128sum >/dev/null || missing "xxh128sum (Debian package xxhash) is not installed"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tormil-page.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
sweep=$scratch/sweep
mkdir -p "$artefacts"

case $mode in
  small)
    python3 "$here/sweep_fixture.py" jobs "$sweep" 12 --names
    "$program" --mode 1 --jobs 4 -C "$sweep" >"$scratch/train.out" 2>&1 ||
      { cat "$scratch/train.out"; exit 1; }
    python3 "$here/sweep_fixture.py" record "$sweep" "$sweep/record.tsv" --shards 2 \
      --failed "x/<script>window.__pwned=2</script>.txt=システムエラー：odd1-w.txtに書き込めませんでした（デバイスに空き領域がありません）。" \
      --skipped job00004.txt \
      --not-run "job00005.txt=失敗したジョブが書くはずのファイルを読みます"
    "$program" --report page.html record.tsv.0 record.tsv.1 -C "$sweep"
    node "$here/browser/page_test.mjs" small "$sweep/page.html" "$sweep" "$artefacts/page-small.png"
    ;;
  large)
    python3 "$here/sweep_fixture.py" jobs "$sweep" 48
    "$program" --mode 1 --jobs 4 -C "$sweep" >"$scratch/train.out" 2>&1 ||
      { cat "$scratch/train.out"; exit 1; }
    python3 "$here/sweep_fixture.py" replicate "$sweep" 10000
    python3 "$here/sweep_fixture.py" record "$sweep" "$sweep/record.tsv"
    "$program" --report page.html record.tsv -C "$sweep"
    node "$here/browser/page_test.mjs" large "$sweep/page.html" 10000
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
