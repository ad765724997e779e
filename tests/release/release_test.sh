#!/bin/bash
# scripts/release as a release manager runs it, in a fresh clone of this
# tree's commit.
#   release_test.sh TREE SIGNED_CLONE
# SIGNED_CLONE is kept for a look afterwards.
set -uo pipefail
tree=$(cd "$1" && pwd) signed=$2
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { # WHAT COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what" >&2; else fail "$what"; return 1; fi
}
same() { [ "$1" = "$2" ] || { echo "  '$1' != '$2'" >&2; return 1; }; }
sha() { sha256sum "$1" | cut -d' ' -f1; }

commit=$(git -C "$tree" rev-parse HEAD)
[ -z "$(git -C "$tree" status --porcelain --untracked-files=no)" ] ||
  echo "note: the tree's uncommitted changes are not in what is built here (commit $commit)" >&2
version=$(sed -n 's/^project(PelvarLL VERSION \([0-9.]*\) .*/\1/p' "$tree/CMakeLists.txt")
[ -n "$version" ] || { echo "FAIL: no version in CMakeLists.txt" >&2; exit 1; }
keys=$(mktemp -d "${TMPDIR:-/tmp}/pelvar-release-keys.XXXXXX")
trap 'rm -rf "$keys"' EXIT
rm -rf "$signed"

clone() { git clone -q "$tree" "$1" && git -C "$1" -c advice.detachedHead=false checkout -q --detach "$commit"; }

# --- a release ------------------------------------------------------------
clone "$signed" || { echo "FAIL: git clone" >&2; exit 1; }
if ! "$signed/scripts/release" >"$signed.log" 2>&1; then
  cat "$signed.log" >&2
  echo "FAIL: scripts/release" >&2
  exit 1
fi
dist=$signed/build/dist
installer=pelvar-ll-$version-installer.exe msi=pelvar-ll-$version.msi deb=pelvar-check_${version}_$(dpkg --print-architecture).deb
made=(pelvar.exe pelvar-check.exe "$installer" "$msi" "pelvar-ll-$version-policy-templates.zip" "$deb"
  "pelvar-ll-$version.spdx.json" SHA256SUMS winget/CorvaneSystems.PelvarLL.yaml
  winget/CorvaneSystems.PelvarLL.installer.yaml winget/CorvaneSystems.PelvarLL.locale.en-US.yaml)
for f in "${made[@]}"; do
  check "made $f and said so" eval '[ -s "$dist/$f" ] && grep -qxF "  $f" "$signed.log"'
done
check "SHA256SUMS checks" eval '(cd "$dist" && sha256sum --quiet -c SHA256SUMS)'
check "SHA256SUMS covers every other file" same "$(cd "$dist" && find . -type f ! -name SHA256SUMS | wc -l)" \
  "$(wc -l <"$dist/SHA256SUMS")"


# The SBOM names each part, with the versions dpkg has.
check "the SBOM is SPDX 2.3 and names each part" python3 "$here/sbom_test.py" "$dist" "$version"

# The Debian package: its files, lintian, installed into a scratch root.
listing=$(dpkg-deb -c "$dist/$deb")
for f in ./usr/bin/pelvar-check ./usr/share/man/man1/pelvar-check.1.gz ./usr/share/doc/pelvar-check/README.md.gz \
  ./usr/share/doc/pelvar-check/copyright; do
  check "the package holds $f" grep -q " $f\$" <<<"$listing"
done
check "the package depends on OpenSSL and libcurl" eval \
  'dpkg-deb -f "$dist/$deb" Depends | grep -q "libssl3" && dpkg-deb -f "$dist/$deb" Depends | grep -q "libcurl4"'
lintian --tag-display-limit 0 "$dist/$deb" >"$keys/lintian.log" 2>&1
check "lintian finds no error" eval '! grep -q "^E: " "$keys/lintian.log"' || cat "$keys/lintian.log" >&2
scratch=$keys/root
mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates"
: >"$scratch/var/lib/dpkg/status"
check "dpkg installs it into a scratch root" eval 'dpkg --root="$scratch" --force-depends --force-not-root \
  --force-script-chrootless -i "$dist/$deb" >"$keys/dpkg.log" 2>&1' || cat "$keys/dpkg.log" >&2
check "the installed pelvar-check prints the version" same "$("$scratch/usr/bin/pelvar-check" --version)" \
  "pelvar-check $version"
check "its manual page reads" eval 'man -l "$scratch/usr/share/man/man1/pelvar-check.1.gz" 2>/dev/null | grep -q "pelvar-check - check a POP3 mailbox"'

# The winget manifest: YAML, the package's SHA-256.
check "the winget manifest is the .msi's" python3 "$here/winget_test.py" "$dist" "$version" "$(sha "$dist/$msi")"



echo "release test: $failures failed" >&2
[ $failures -eq 0 ]
