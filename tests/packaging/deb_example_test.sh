#!/usr/bin/env bash
# deb_example_test.sh OUT REFERENCE SCRATCH [EMULATOR...]
#
# Unpacks the Debian package that deb_package_test.sh made in OUT into a root
# of its own in SCRATCH, as dpkg would install it, and runs the installed
# program on the installed example: mode 1 and then mode 2, against the same
# runs of the build's own program REFERENCE. A cross build's package runs
# under the build's EMULATOR, and so does its REFERENCE.
set -euo pipefail
out=$1 reference=$2 scratch=$3
shift 3
. "$(dirname "$0")/lib.sh"
need dpkg dpkg

packages=("$out"/*.deb)
[ -f "${packages[0]}" ] || fail "no package in $out"
fresh_dir "$scratch"
dpkg -x "${packages[0]}" "$scratch/root"
run_example_against "$scratch/root/usr/share/doc/tormil/examples" "$scratch/runs" \
  "$reference" "$scratch/root/usr/bin/tormil" "$@"
