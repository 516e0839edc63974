#!/usr/bin/env bash
# man_lint_test.sh PAGE
#
# Renders the manual page with groff (every warning on) and checks it with
# mandoc's linter, which knows the man macros' rules and style; neither may
# have anything to say. A machine with only one of them checks with that one.
set -euo pipefail
page=$1
. "$(dirname "$0")/lib.sh"

checked=()
if command -v groff >/dev/null; then
  messages=$(groff -man -ww -z -Tutf8 "$page" 2>&1) || fail "groff failed on $page: $messages"
  [ -z "$messages" ] || fail "groff warns about $page:"$'\n'"$messages"
  checked+=(groff)
fi
if command -v mandoc >/dev/null; then
  # -Tlint reports style messages too; any message at all fails.
  status=0
  messages=$(mandoc -Tlint "$page" 2>&1) || status=$?
  [ -z "$messages" ] && [ "$status" -eq 0 ] ||
    fail "mandoc -Tlint (status $status) reports on $page:"$'\n'"$messages"
  checked+=(mandoc)
fi
if [ ${#checked[@]} -eq 0 ] || { [ -n "${CI:-}" ] && [ ${#checked[@]} -lt 2 ]; }; then
  missing_tool "groff or mandoc is missing (Debian packages groff-base, mandoc)"
fi
echo "$page: no warnings from ${checked[*]}"
