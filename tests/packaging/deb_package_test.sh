#!/usr/bin/env bash
# deb_package_test.sh CPACK BUILD SOURCE OUT [ARCHITECTURE]
#
# Makes the Debian package of BUILD with CPack into OUT (where the lintian and
# the example tests take it from) and checks what it holds: the control
# fields, the dependencies that dpkg-shlibdeps found, the compressed manual
# page and changelog, and the copyright file. ARCHITECTURE is the Debian
# architecture the package must be for (a cross build's, arm64); by default
# this machine's.
set -euo pipefail
cpack=$1 build=$2 source=$3 out=$4 architecture=${5:-}
. "$(dirname "$0")/lib.sh"
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need gzip gzip

fresh_dir "$out"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack -G DEB failed"; }
packages=("$out"/*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] ||
  fail "cpack made ${#packages[@]} packages in $out: ${packages[*]}"
deb=${packages[0]}
echo "package: ${deb##*/}"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tormil ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = science ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$architecture" ] || architecture=$(dpkg --print-architecture)
[ "$(field Architecture)" = "$architecture" ] ||
  fail "Architecture is '$(field Architecture)', not $architecture"
description=$(field Description)
[ "$(wc -l <<<"$description")" -gt 2 ] || fail "the description has no long part: $description"
# The program links the C and C++ runtimes dynamically; dpkg-shlibdeps names
# their packages, with versions.
depends=$(field Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6; do
  [[ $depends =~ (^|, )"$library"\ \(\>=\ [^\)]+\) ]] || fail "Depends does not name $library with a version"
done

scratch=$out/contents
fresh_dir "$scratch"
dpkg-deb --extract "$deb" "$scratch"
# The program inside is for that architecture too (the ELF header's machine).
machine=$(od -An -tu2 -j18 -N2 "$scratch/usr/bin/tormil" | tr -d ' ')
case $architecture:$machine in
  amd64:62 | arm64:183) ;;
  amd64:* | arm64:*) fail "/usr/bin/tormil is for ELF machine $machine, not $architecture" ;;
esac
# The installed files, under /usr, with the manual page and the changelog
# gzipped and the copyright file beside the documents.
expected=("usr/share/doc/tormil/copyright=$source/packaging/debian/copyright")
while IFS= read -r entry; do
  case $entry in
    share/man/*) expected+=("usr/${entry%%=*}.gz=${entry#*=}") ;;
    *) expected+=("usr/$entry") ;;
  esac
done < <(layout_of "$source" gnu)
expected+=("usr/share/doc/tormil/changelog.Debian.gz=$source/packaging/debian/changelog")
want=$( { echo usr/bin/tormil; for entry in "${expected[@]}"; do echo "${entry%%=*}"; done; } |
        LC_ALL=C sort)
have=$(tree_of "$scratch")
if [ "$want" != "$have" ]; then
  diff <(echo "$want") <(echo "$have") | sed -n 's/^</missing: /p; s/^>/unexpected: /p' >&2
  fail "the package does not hold the installed files, the copyright file and the changelog"
fi
for entry in "${expected[@]}"; do
  file=$scratch/${entry%%=*}
  if [[ $file == *.gz ]]; then
    gzip -t "$file" || fail "/${entry%%=*} is not gzip"
    cmp -s <(gzip -dc "$file") "${entry#*=}" || fail "/${entry%%=*} is not ${entry#*=} gzipped"
  else
    cmp -s "$file" "${entry#*=}" || fail "/${entry%%=*} differs from ${entry#*=}"
  fi
done
# Every file and directory root's, writable by root only and readable by all;
# the program executable by all.
listing=$(dpkg-deb --contents "$deb")
if grep -v -E '^[-d]rw[-x]r-[-x]r-[-x] root/root ' <<<"$listing" >&2; then
  fail "the entries above are not root's, or not readable by all, or writable by others"
fi
grep -q '^-rwxr-xr-x .* \./usr/bin/tormil$' <<<"$listing" || fail "/usr/bin/tormil is not mode 755"
echo "the package holds the program, the manual page, the completion, the documentation and the example"
