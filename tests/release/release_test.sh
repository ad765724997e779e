#!/bin/bash
# scripts/release as a release manager runs it, in fresh clones of this
# tree's commit: one signed with a code-signing certificate made here (a CA
# and a leaf for code signing), one unsigned in another folder and later.
#   release_test.sh TREE SIGNED_CLONE
# SIGNED_CLONE is kept for the Windows test that runs the signed program;
# the other clone is removed. The Windows parts run under the tree's Wine
# session (scripts/wine-run).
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
unsigned=$(mktemp -d -t pelvar-release-test.XXXXXX)/another/folder
keys=$(mktemp -d -t pelvar-release-keys.XXXXXX)
trap 'rm -rf "${unsigned%/another/folder}" "$keys"' EXIT
rm -rf "$signed"

clone() { git clone -q "$tree" "$1" && git -C "$1" -c advice.detachedHead=false checkout -q --detach "$commit"; }

# --- the test's own code-signing certificate ----------------------------
(
  cd "$keys" || exit 1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 \
    -subj "/O=Pelvar Release Test/CN=Pelvar Release Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 30 \
    -subj "/CN=Some Other CA" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign"
  openssl req -new -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj "/O=Corvane Systems/CN=Corvane Systems"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >leaf.ext
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile leaf.ext -out leaf.pem
  printf 'release test password\n' >password
  openssl pkcs12 -export -inkey leaf.key -in leaf.pem -certfile ca.pem -passout file:password -out leaf.p12
) >"$keys/openssl.log" 2>&1 || { cat "$keys/openssl.log" >&2; echo "FAIL: the test certificate" >&2; exit 1; }

# --- a signed release ---------------------------------------------------
clone "$signed" || { echo "FAIL: git clone" >&2; exit 1; }
if ! PELVAR_SIGN_PFX=$keys/leaf.p12 PELVAR_SIGN_PASSWORD_FILE=$keys/password \
  "$signed/scripts/release" >"$signed.log" 2>&1; then
  cat "$signed.log" >&2
  echo "FAIL: scripts/release with a certificate" >&2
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
check "says it signed" grep -q '^release: signed with .*Corvane Systems' "$signed.log"
check "SHA256SUMS checks" eval '(cd "$dist" && sha256sum --quiet -c SHA256SUMS)'
check "SHA256SUMS covers every other file" same "$(cd "$dist" && find . -type f ! -name SHA256SUMS | wc -l)" \
  "$(wc -l <"$dist/SHA256SUMS")"

# Authenticode, SHA-256, by the test CA; not by another CA.
verify() { osslsigncode verify -CAfile "$2" -in "$1" >"$keys/verify.log" 2>&1; }
for f in pelvar.exe pelvar-check.exe "$installer" "$msi"; do
  check "$f verifies against the test CA" verify "$dist/$f" "$keys/ca.pem"
  check "$f signed with SHA-256" grep -q 'Message digest algorithm *: SHA256' "$keys/verify.log"
  check "$f does not verify against another CA" eval '! verify "$dist/$f" "$keys/other.pem"'
done
# The package carries the signed program.
mkdir -p "$keys/msi"
check "the .msi holds the signed pelvar.exe" eval 'msiextract -C "$keys/msi" "$dist/$msi" >/dev/null &&
  cmp -s "$(find "$keys/msi" -name pelvar.exe | head -n 1)" "$dist/pelvar.exe"'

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
check "the tree's manual page reads with man -l" eval 'man -l "$tree/tools/pelvar-check/pelvar-check.1" 2>/dev/null | grep -q "^EXIT STATUS"'
# Every option that pelvar-check --help names has its entry in the manual page.
page=$(MANWIDTH=200 man -l "$scratch/usr/share/man/man1/pelvar-check.1.gz" 2>/dev/null)
for option in $("$scratch/usr/bin/pelvar-check" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
  check "the manual page describes $option" grep -qE -- "^ {7}$option( |,|$)" <<<"$page"
done

# The winget manifest: YAML, the package's SHA-256.
check "the winget manifest is the .msi's" python3 "$here/winget_test.py" "$dist" "$version" "$(sha "$dist/$msi")"

# Under Wine: the uninstaller that the per-user installer writes is signed.
target='C:\pelvar-release-test'
target_unix=$tree/build/wine-prefix/drive_c/pelvar-release-test
rm -rf "$target_unix"
check "the per-user installer installs under Wine" "$tree/scripts/wine-run" "$dist/$installer" /S "/D=$target"
check "its uninstaller verifies against the test CA" verify "$target_unix/uninstall.exe" "$keys/ca.pem"
check "it installed the signed pelvar.exe" cmp -s "$target_unix/pelvar.exe" "$dist/pelvar.exe"
"$tree/scripts/wine-run" "$target_unix/uninstall.exe" /S >/dev/null 2>&1
# The uninstaller hands over to a copy of itself: wait for it to finish.
for _ in $(seq 100); do [ -e "$target_unix/pelvar.exe" ] || break; sleep 0.1; done
check "its uninstaller removes it" eval '[ ! -e "$target_unix/pelvar.exe" ]'

# Under Wine: the signed package installs for the machine, with the signed program.
msi_dos="Z:${dist//\//\\}\\$msi"
check "the signed .msi installs under Wine" "$tree/scripts/wine-run" msiexec /i "$msi_dos" /qn
installed=
for folder in "Program Files (x86)" "Program Files"; do
  [ -e "$tree/build/wine-prefix/drive_c/$folder/Pelvar LL/pelvar.exe" ] &&
    installed="$tree/build/wine-prefix/drive_c/$folder/Pelvar LL/pelvar.exe" && break
done
check "it installed the signed pelvar.exe" eval '[ -n "$installed" ] && cmp -s "$installed" "$dist/pelvar.exe"'
check "the signed .msi uninstalls" "$tree/scripts/wine-run" msiexec /x "$msi_dos" /qn

# --- an unsigned release in another folder, later -------------------------
clone "$unsigned" || { echo "FAIL: git clone" >&2; exit 1; }
# A day later by SOURCE_DATE_EPOCH too: no time may reach the programs.
later=$(($(git -C "$tree" log -1 --format=%ct "$commit") + 86400))
if ! SOURCE_DATE_EPOCH=$later "$unsigned/scripts/release" >"$keys/unsigned.log" 2>&1; then
  cat "$keys/unsigned.log" >&2
  echo "FAIL: scripts/release without a certificate" >&2
  exit 1
fi
check "says it did not sign" grep -q '^release: NOT SIGNED' "$keys/unsigned.log"
check "unsigned pelvar.exe has no signature" eval '! verify "$unsigned/build/dist/pelvar.exe" "$keys/ca.pem"'
for f in pelvar.exe:app/pelvar.exe pelvar-check.exe:tools/pelvar-check/pelvar-check.exe; do
  check "${f%%:*}: the same bytes from both clones" same "$(sha "$unsigned/build/dist/${f%%:*}")" \
    "$(sha "$signed/build/release-win32/${f#*:}")"
  check "${f%%:*}: no build folder in it" eval '! grep -qaF -e "$signed" -e "$unsigned" "$unsigned/build/dist/${f%%:*}"'
done

echo "release test: $failures failed" >&2
[ $failures -eq 0 ]
