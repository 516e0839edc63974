#!/usr/bin/env bash
# deb_lintian_test.sh OUT
#
# Runs lintian on the Debian package that deb_package_test.sh made in OUT and
# shows every tag it reports; any error (an E: line) fails the test.
set -euo pipefail
out=$1
. "$(dirname "$0")/lib.sh"
need lintian lintian

packages=("$out"/*.deb)
[ -f "${packages[0]}" ] || fail "no package in $out"
status=0
report=$(lintian --no-cfg --display-level '>=pedantic' "${packages[0]}" 2>&1) || status=$?
printf '%s\n' "$report"
errors=$(grep -c '^E: ' <<<"$report" || true)
[ "$errors" -eq 0 ] || fail "lintian reports $errors errors"
# Status 1 means errors, counted above; anything else but 0 means that
# lintian itself failed.
[ "$status" -eq 0 ] || fail "lintian ended with status $status"
echo "lintian: no errors; $(grep -c '^[WIPX]: ' <<<"$report" || true) other tags"
