#!/bin/bash
# pelvar-check against a real Dovecot on loopback: USER/PASS and APOP logins,
# a wrong password and a usage error. A Windows build's pelvar-check.exe runs
# under the project's Wine.
#   pelvar_check_dovecot.sh PATH-OF-PELVAR-CHECK
# Dovecot is the project's own (tests/support/dovecot.sh).
set -u
. "$(dirname "$0")/../support/dovecot_test.sh"
runner run "$1"
start_dovecot
printf 'secret\n' >"$dir/password"

failures=0
prefix=()  # what runs the program (with_hosts)
# check WHAT STATUS EXPECTED-TRACE PELVAR_PASSWORD -- ARGS...  (- for no variable)
check() {
  local what=$1 status=$2 expected=$3 password=$4; shift 5
  local got rc env=(env -u PELVAR_PASSWORD)
  [ "$password" != - ] && env=(env "PELVAR_PASSWORD=$password")
  # A login only: whole checks are tested with the check controller.
  "${env[@]}" "${prefix[@]}" "${run[@]}" "$@" --login-only >"$dir/out" 2>&1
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

check "USER and PASS" 0 "$ok_trace" - -- \
  --server 127.0.0.1 --port "$port" --user alice --password-file "$dir/password" --trace
check "APOP" 0 "$ok_trace" - -- \
  --server 127.0.0.1 --port "$port" --user alice --password-file "$dir/password" --apop --trace
check "password from the environment, login only" 0 "$ok_trace" secret -- \
  --server 127.0.0.1 --port "$port" --user alice --login-only --trace
check "wrong password" 1 'session 1 SessionConnected
session 5 SessionLoginError -ERR [AUTH] Authentication failed.
session 6 SessionLoginFailed
session 23 SessionQuitDone
session 65280 SessionFinished' wrong -- \
  --server 127.0.0.1 --port "$port" --user alice --trace
# A name whose first address (::1, as the system orders them) refuses: the
# second answers at once, and the trace names both (the name comes from a
# hosts file of the test's own, which Wine's lookup reads too).
{
    printf '127.0.0.1 localhost\n127.0.0.1 pelvar-dual.test\n::1 pelvar-dual.test\n' >"$dir/hosts"
    prefix=("$with_hosts" "$dir/hosts")
    check "a name of two addresses, the first refusing" 0 "session 25 SessionConnectTried ::1 (Sockets error = 10061)
session 25 SessionConnectTried 127.0.0.1 connected
$ok_trace" - -- \
      --server pelvar-dual.test --port "$port" --user alice --password-file "$dir/password" --trace
    prefix=()
}
check "no server named" 2 "pelvar-check: --server HOST is needed" - -- --user alice
check "no password" 2 "pelvar-check: no password: use --password-file FILE or PELVAR_PASSWORD" - -- \
  --server 127.0.0.1 --user alice

[ $failures = 0 ] && echo "all pelvar-check logins passed"
exit $((failures > 0))
