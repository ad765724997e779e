#!/bin/bash
# Whole checks with pelvar-check over TLS against the project's Dovecot on
# loopback, with the test certificates (tests/support/make_test_certs.sh):
# TLS from the first byte and STLS, the CA trusted by file, by its pin, and
# (for a Windows build under Wine) by the prefix's root store for this run
# only; a certificate nobody trusts fails with one line naming the check. A
# trust stored for another server or port does not apply. Natively, OpenSSL's
# own server staples an OCSP answer of the test CA: "revoked" is refused.
#   pelvar_check_tls_dovecot.sh PATH-OF-PELVAR-CHECK CERTIFICATES-FOLDER [TRUST-ROOT-EXE]
set -u
. "$(dirname "$0")/../support/dovecot_test.sh"
prog=$1
runner run "$prog"
certs=$2
trust=${3:-}
tls_port=$(free_port)
[ -n "$tls_port" ] || { echo "no free port"; exit 1; }
PELVAR_DOVECOT_CERT=$certs/good.pem PELVAR_DOVECOT_KEY=$certs/leaf.key PELVAR_DOVECOT_TLS_PORT=$tls_port \
  start_dovecot
printf 'secret\n' >"$dir/password"
mkdir -p "$dir/items"
printf 'From: Ann <ann@example.com>\r\nSubject: Over TLS\r\n\r\nBody.\r\n' >"$dir/m1"
bash "$dovecot" add-mail "$dir/dovecot" alice "$dir/m1" >/dev/null || { echo "add-mail failed"; exit 1; }

# Paths as the program takes them: under Wine, Windows paths.
native_path() { case $prog in *.exe) echo "Z:${1//\//\\}" ;; *) echo "$1" ;; esac; }
ca=$(native_path "$certs/ca.pem")

failures=0
n=0
# check WHAT STATUS WANTED-STDOUT WANTED-IN-STDERR ARGS...: one whole check, a fresh seen file.
check() {
  local what=$1 status=$2 wanted=$3 grep_for=$4 rc; shift 4
  n=$((n + 1))
  local account=(--server "${server:-localhost}" --user alice --password-file "$(native_path "$dir/password")")
  case " $* " in *" --ini "*) account=() ;; esac
  "${run[@]}" "${account[@]}" \
    --seen "$(native_path "$dir/seen$n")" --dir "$(native_path "$dir/items")" --trace "$@" \
    >"$dir/out" 2>"$dir/err"
  rc=$?
  local got
  got=$(tr -d '\r' <"$dir/out")
  if [ "$rc" != "$status" ] || [ "$got" != "$wanted" ] || ! tr -d '\r' <"$dir/err" | grep -qF -- "$grep_for"; then
    echo "FAIL: $what: exit $rc (wanted $status)"; echo "--- stdout:"; echo "$got"; echo "--- stderr:"; cat "$dir/err"
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}
mail=$'Ann <ann@example.com>\tOver TLS'
fp=$(cat "$certs/good.sha256")

check "TLS from the first byte, the CA by file" 0 "$mail" "SessionTlsUp TLS 1." \
  --port "$tls_port" --security tls --cafile "$ca"
check "STLS, the CA by file" 0 "$mail" "SessionTlsUp TLS 1." \
  --port "$port" --security stls --cafile "$ca"
check "TLS, the certificate pinned" 0 "$mail" "certificate pinned" \
  --port "$tls_port" --security tls --fingerprint "$fp"
check "TLS, nobody trusts the CA" 1 "" "pelvar-check: certificate check failed: certificate: untrusted root; SHA-256 " \
  --port "$tls_port" --security tls
check "STLS, a pin that does not match" 1 "" "certificate check failed: pinned fingerprint changed" \
  --port "$port" --security stls --fingerprint "$(printf 'ab%.0s' $(seq 32))"
# The settings file's Security and TrustedCertificate, as the tray program reads them.
printf '[Pelvar Lite LAN]\r\nServer=localhost\r\nPort=%s\r\nUsername=alice\r\nSecurity=2\r\nTrustedCertificate=%s\r\n' \
  "$tls_port" "$fp" >"$dir/tls.ini"
PELVAR_PASSWORD=secret check "--ini: Security 2 and the pinned certificate" 0 "$mail" "certificate pinned" \
  --ini "$(native_path "$dir/tls.ini")"
# Trust stored for another port of the same host is not this server's.
printf '[Pelvar Lite LAN]\r\nServer=localhost\r\nPort=%s\r\nUsername=alice\r\nSecurity=2\r\nTrustedCertificate=%s\r\nTrustedCertificateServer=localhost:%s\r\n' \
  "$tls_port" "$fp" "$port" >"$dir/bound.ini"
PELVAR_PASSWORD=secret check "--ini: a pin bound to another port" 1 "" "certificate check failed: certificate: untrusted root" \
  --ini "$(native_path "$dir/bound.ini")"
printf '[Pelvar Lite LAN]\r\nServer=localhost\r\nPort=%s\r\nUsername=alice\r\nSecurity=2\r\nTrustedCertificate=%s\r\nTrustedCertificateServer=LOCALHOST:%s\r\n' \
  "$tls_port" "$fp" "$tls_port" >"$dir/bound.ini"
PELVAR_PASSWORD=secret check "--ini: a pin bound to this server" 0 "$mail" "certificate pinned" \
  --ini "$(native_path "$dir/bound.ini")"

# stapled WHAT CERT OCSP STATUS WANTED-IN-STDERR: a login against openssl
# s_server stapling the OCSP answer OCSP; its greeting is a refusal, so an
# accepted certificate ends in "greeting refused".
stapled() {
  local what=$1 cert=$2 ocsp=$3 status=$4 grep_for=$5 sport
  sport=$(free_port)
  { printf -- '-ERR not a mail server\n'; sleep 20; } |
    openssl s_server -accept "127.0.0.1:$sport" -cert "$certs/$cert.leaf" -cert_chain "$certs/ca.pem" \
      -key "$certs/leaf.key" -status_file "$certs/$ocsp" -naccept 1 -crlf >"$dir/s_server.out" 2>&1 &
  local s_server=$!
  for _ in $(seq 50); do
    grep -q ACCEPT "$dir/s_server.out" 2>/dev/null && break
    sleep 0.1
  done
  check "$what" "$status" "" "$grep_for" --port "$sport" --security tls --cafile "$ca" --login-only
  kill "$s_server" 2>/dev/null; wait "$s_server" 2>/dev/null
}
if [ -z "$trust" ]; then
  stapled "stapled OCSP: revoked" revoked revoked.ocsp-revoked 1 "certificate check failed: certificate revoked"
  stapled "stapled OCSP: good" good good.ocsp-good 1 "SessionLoginError -ERR not a mail server"
fi

if [ -n "$trust" ]; then
  # The test CA in the prefix's root store for these checks only.
  "$root/scripts/wine-run" "$trust" add "$(native_path "$certs/ca.der")" || { echo "FAIL: trust"; exit 1; }
  check "TLS, the CA in the user's root store" 0 "$mail" "certificate verified" --port "$tls_port" --security tls
  check "STLS, the CA in the user's root store" 0 "$mail" "certificate verified" --port "$port" --security stls
  "$root/scripts/wine-run" "$trust" remove "$(native_path "$certs/ca.der")" || { echo "FAIL: untrust"; exit 1; }
  check "TLS, the CA gone from the store again" 1 "" "certificate check failed" --port "$tls_port" --security tls
fi

# Address literals against a Dovecot on ::1 only: an address is looked for
# among the certificate's address entries, never as a name.
v6dirs=()
trap 'for d in "${v6dirs[@]}"; do bash "$dovecot" stop "$d" >/dev/null 2>&1; done; cleanup' EXIT
start_v6() { # CERT: sets tls6
  local d=$dir/v6-$1
  v6dirs+=("$d")
  tls6=$(free_port)
  PELVAR_DOVECOT_ADDRESS=::1 PELVAR_DOVECOT_CERT=$certs/$1.pem PELVAR_DOVECOT_KEY=$certs/leaf.key \
    PELVAR_DOVECOT_TLS_PORT=$tls6 bash "$dovecot" start "$d" >/dev/null 2>"$dir/v6.log" ||
    { cat "$dir/v6.log"; echo "FAIL: Dovecot on ::1 did not start"; exit 1; }
  bash "$dovecot" add-mail "$d" alice "$dir/m1" >/dev/null || { echo "add-mail failed"; exit 1; }
}
start_v6 ipaddress
server=::1 check "TLS to ::1, the certificate's address entry ::1" 0 "$mail" "SessionTlsUp TLS 1." \
  --port "$tls6" --security tls --cafile "$ca"
server='[::1]' check "TLS to [::1]" 0 "$mail" "SessionTlsUp TLS 1." --port "$tls6" --security tls --cafile "$ca"
start_v6 good
server=::1 check "TLS to ::1, a certificate for the name localhost only" 1 "" \
  "certificate check failed: certificate name mismatch" --port "$tls6" --security tls --cafile "$ca"

[ $failures = 0 ] && echo "all TLS checks passed"
exit $((failures > 0))
