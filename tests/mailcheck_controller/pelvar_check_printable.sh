#!/bin/bash
# What pelvar-check prints of a sender's From and Subject and of a server's
# replies holds no control character and no bidi override: an encoded LF, TAB
# or ESC forges no second "From<TAB>Subject" line, no field and no terminal
# escape; each such character prints as U+FFFD. Against the project's POP3
# test server (the native one; a Windows build's pelvar-check.exe runs under
# the project's Wine).
#   pelvar_check_printable.sh PATH-OF-PELVAR-CHECK PATH-OF-POP3-TEST-SERVER
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
case $1 in
  *.exe) check=("$root/scripts/wine-run" "$1") ;;
  *) check=("$1") ;;
esac
pop3d=${2:-}
[ -x "$pop3d" ] || pop3d=${PELVAR_TEST_SERVER:-}
[ -x "$pop3d" ] || { echo "FAIL: no POP3 test server (PELVAR_TEST_SERVER)"; exit 1; }
dir=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
printf 'secret\n' >"$dir/password"

# serve NAME ARGS...: a test server of its own; sets port.
serve() {
  local name=$1; shift
  "$pop3d" --port-file "$dir/$name.port" --lifetime 120 "$@" >"$dir/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$dir/$name.port" ] && break; sleep 0.05; done
  port=$(cat "$dir/$name.port" 2>/dev/null) || { echo "FAIL: the test server did not start"; cat "$dir/$name.log"; exit 1; }
}

mkdir -p "$dir/mailbox" "$dir/items"
# Encoded LF, TAB, ESC, a CSI sequence, C1 controls, DEL, the bidi overrides
# and isolates; one harmless neighbour of each range stays.
printf 'From: =?utf-8?Q?Eve=0AMallory?= <eve@example.com>\r\nSubject: =?utf-8?Q?Hi=0AForged=09Line=1B[2J?=\r\n\r\nbody\r\n' >"$dir/mailbox/1"
printf 'From: =?utf-8?B?Qm9i4oCuZ3BqLmV4ZQ==?= <bob@example.com>\r\nSubject: =?utf-8?Q?A=C2=9B31mB=C2=85C=7FD?=\r\n\r\nbody\r\n' >"$dir/mailbox/2"
printf 'From: =?utf-8?Q?=E2=81=A6x=E2=81=A9=E2=80=AAy=E2=80=AC=E2=80=A9?= <c@example.com>\r\nSubject: raw\001\033bytes\r\n\r\nbody\r\n' >"$dir/mailbox/3"
serve mail --mailbox "$dir/mailbox"
{
  printf 'Eve\357\277\275Mallory <eve@example.com>\tHi\357\277\275Forged\357\277\275Line\357\277\275[2J\n'
  printf 'Bob\357\277\275gpj.exe <bob@example.com>\tA\357\277\27531mB\357\277\275C\357\277\275D\n'
  printf '\357\277\275x\357\277\275\357\277\275y\357\277\275\342\200\251 <c@example.com>\traw\357\277\275\357\277\275bytes\n'
} >"$dir/want"
"${check[@]}" --server 127.0.0.1 --port "$port" --user alice --password-file "$dir/password" \
  --seen "$dir/seen" --dir "$dir/items" >"$dir/out" 2>"$dir/err"
rc=$?
if [ $rc != 0 ] || ! cmp -s "$dir/out" "$dir/want"; then
  fail "From and Subject: exit $rc"
  echo "--- got:"; od -c "$dir/out" | head -20; echo "--- wanted:"; od -c "$dir/want" | head -20; cat "$dir/err"
else
  echo "ok: From and Subject print as one line each, their controls as U+FFFD"
fi

# A server's reply in the trace: its ESC and TAB print as U+FFFD.
serve refused --fault $'err:PASS=no\033[2Jway\there\x9b'
"${check[@]}" --server 127.0.0.1 --port "$port" --user alice --password-file "$dir/password" \
  --login-only --trace >"$dir/out" 2>"$dir/err"
rc=$?
want=$(printf 'session 5 SessionLoginError -ERR no\357\277\275[2Jway\357\277\275here\357\277\275')
if [ $rc != 1 ] || ! tr -d '\r' <"$dir/err" | grep -qxF "$want" || tr -d '\r\n' <"$dir/err" | LC_ALL=C grep -q $'[\001-\037\177]'; then
  fail "the server's reply in the trace: exit $rc"; od -c "$dir/err" | head -20
else
  echo "ok: the server's reply prints without its controls"
fi

[ $failures = 0 ] && echo "all printable-output checks passed"
exit $((failures > 0))
