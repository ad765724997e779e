#!/bin/bash
# pelvar-check against a Dovecot that listens on ::1 only: the server given as
# a bare IPv6 address, in brackets, and (natively) as a name that resolves to
# ::1 and then 127.0.0.1 from a hosts file of the test's own, in a private
# mount namespace; 127.0.0.1 itself is refused. Under Wine for a .exe.
#   pelvar_check_ipv6_dovecot.sh PATH-OF-PELVAR-CHECK
set -u
. "$(dirname "$0")/../support/dovecot_test.sh"
runner run "$1"
PELVAR_DOVECOT_ADDRESS=::1 start_dovecot
printf 'secret\n' >"$dir/password"
# Paths as the program takes them: under Wine, Windows paths.
prog=$1
native_path() { case $prog in *.exe) echo "Z:${1//\//\\}" ;; *) echo "$1" ;; esac; }

failures=0
# check WHAT STATUS EXPECTED-TRACE -- COMMAND...
check() {
  local what=$1 status=$2 expected=$3; shift 4
  local got rc
  "$@" --port "$port" --user alice --password-file "$dir/password" --login-only --trace >"$dir/out" 2>&1
  rc=$?
  got=$(tr -d '\r' <"$dir/out")
  if [ "$rc" != "$status" ] || [ "$got" != "$expected" ]; then
    echo "FAIL: $what: exit $rc (wanted $status)"
    echo "--- got:"; echo "$got"; echo "--- wanted:"; echo "$expected"
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

ok_trace='session 1 SessionConnected
session 4 SessionLoggedIn
session 23 SessionQuitDone
session 65280 SessionFinished'

check "Server=::1" 0 "$ok_trace" -- "${run[@]}" --server ::1
check "Server=[::1]" 0 "$ok_trace" -- "${run[@]}" --server '[::1]'
check "127.0.0.1 is not listened on" 1 'session 2 SessionConnectError (Sockets error = 10061)
session 3 SessionConnectFailed
session 23 SessionQuitDone
session 65280 SessionFinished' -- "${run[@]}" --server 127.0.0.1

# Names from a hosts file of the test's own: Wine's GetAddrInfoW asks its
# host's resolver from inside the program's process, so the private hosts
# file counts for a Windows build too.
{
    printf '127.0.0.1 localhost\n::1 pelvar-v6.test\n127.0.0.1 pelvar-dual.test\n::1 pelvar-dual.test\n' \
      >"$dir/hosts"
    printf '127.0.0.2 pelvar-dead.test\n127.0.0.3 pelvar-dead.test\n' >>"$dir/hosts"
    check "a name of ::1 only" 0 "$ok_trace" -- with_hosts "$dir/hosts" "${run[@]}" --server pelvar-v6.test
    # The system puts ::1 first; it answers, so 127.0.0.1 is never tried.
    check "a name of ::1 and 127.0.0.1" 0 "session 25 SessionConnectTried ::1 connected
$ok_trace" -- with_hosts "$dir/hosts" "${run[@]}" --server pelvar-dual.test
    check "the same name, -6" 0 "$ok_trace" -- with_hosts "$dir/hosts" "${run[@]}" --server pelvar-dual.test -6
    check "the same name, -4: 127.0.0.1 alone, refused" 1 'session 2 SessionConnectError (Sockets error = 10061)
session 3 SessionConnectFailed
session 23 SessionQuitDone
session 65280 SessionFinished' -- with_hosts "$dir/hosts" "${run[@]}" --server pelvar-dual.test -4
    check "a name of 127.0.0.1 only, -6: not found" 1 'session 2 SessionConnectError (Sockets error = 11001)
session 3 SessionConnectFailed
session 23 SessionQuitDone
session 65280 SessionFinished' -- with_hosts "$dir/hosts" "${run[@]}" --server localhost -6
    # A whole check: the reason counts the addresses that refused.
    with_hosts "$dir/hosts" "${run[@]}" --server pelvar-dead.test --port "$port" --user alice \
      --password-file "$(native_path "$dir/password")" --seen "$(native_path "$dir/seen")" \
      --dir "$(native_path "$dir")" --trace >"$dir/out" 2>&1
    if tr -d '\r' <"$dir/out" | grep -qF "CheckFailed connection refused (10061) at 2 addresses"; then
      echo "ok: every address refuses"
    else
      echo "FAIL: every address refuses:"; cat "$dir/out"; failures=$((failures + 1))
    fi
}

[ $failures = 0 ] && echo "all pelvar-check IPv6 logins passed"
exit $((failures > 0))
