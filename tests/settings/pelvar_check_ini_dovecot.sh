#!/bin/bash
# pelvar-check --ini against a real Dovecot on loopback, with accounts written
# by the settings store's own setters (settings-write). In the Windows build
# both programs run under the project's Wine, so the password is stored
# protected for the user and read back the same way.
#   pelvar_check_ini_dovecot.sh PATH-OF-SETTINGS-WRITE PATH-OF-PELVAR-CHECK
set -u
. "$(dirname "$0")/../support/dovecot_test.sh"
runner write "$1"
runner check "$2"
windows=0
case $2 in *.exe) windows=1 ;; esac

start_dovecot
unused=$(free_port)
[ -n "$unused" ] && [ "$port" != "$unused" ] || { echo "no free port"; exit 1; }
printf 'secret\n' >"$dir/password"

# Machine-wide defaults of this test's own, empty unless a case fills them.
export PELVAR_MACHINE_DEFAULTS=$dir/defaults.ini
: >"$PELVAR_MACHINE_DEFAULTS"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# account NAME PASSWORD Key=Value...: a settings file written by the setters.
account() {
  local file=$dir/$1.ini password=$2; shift 2
  rm -f "$file"
  PELVAR_PASSWORD=$password "${write[@]}" "$file" "$@" || fail "settings-write $*"
  echo "$file"
}

# run WHAT STATUS EXPECTED ARGS...
run() {
  local what=$1 status=$2 expected=$3; shift 3
  local got rc
  # A login only: whole checks are tested with the check controller.
  env -u PELVAR_PASSWORD "${check[@]}" "$@" --login-only >"$dir/out" 2>&1
  rc=$?
  got=$(tr -d '\r' <"$dir/out")
  if [ "$rc" != "$status" ] || [ "$got" != "$expected" ]; then
    fail "$what: exit $rc (wanted $status)"
    echo "--- got:"; echo "$got"; echo "--- wanted:"; echo "$expected"
  else
    echo "ok: $what"
  fi
}

ok_session='session 1 SessionConnected
session 4 SessionLoggedIn
session 23 SessionQuitDone
session 65280 SessionFinished'

# sources SERVER PORT USERNAME PASSWORD USEAPOP: the trace's first lines, where
# each setting came from (the others are built in here), then the session's.
sources() {
  local keys=(Server Port Username Password UseAPOP) i=0 s
  for s in "$@"; do echo "setting ${keys[$i]} $s"; i=$((i + 1)); done
  printf 'setting UIDLFile built-in\nsetting Security built-in\nsetting TrustedCertificate built-in\n'
  printf 'setting LogFile %s\n' "${logfile_source:-built-in}"
}
ok_trace="$(sources file file file file file)
$ok_session"

file=$(account alice secret Server=127.0.0.1 Port="$port" Username=alice Password UseAPOP=0)
if grep -aq secret "$file"; then fail "the settings file holds the password in plain text"; fi
run "USER and PASS from the settings file" 0 "$ok_trace" --ini "$file" --trace

file=$(account apop secret Server=127.0.0.1 Port="$port" Username=alice Password UseAPOP=1)
run "APOP from the settings file" 0 "$ok_trace" --ini "$file" --trace

file=$(account wrongport secret Server=127.0.0.1 Port="$unused" Username=alice Password)
run "an explicit port wins over the file" 0 "$(sources file command-line file file built-in)
$ok_session" --ini "$file" --port "$port" --trace

file=$(account wrongpassword wrong Server=127.0.0.1 Port="$port" Username=alice Password)
run "an explicit password file wins over the file" 0 "$(sources file file file command-line built-in)
$ok_session" --ini "$file" --password-file "$dir/password" --trace
run "the file's wrong password is refused" 1 "$(sources file file file file built-in)"'
session 1 SessionConnected
session 5 SessionLoginError -ERR [AUTH] Authentication failed.
session 6 SessionLoginFailed
session 23 SessionQuitDone
session 65280 SessionFinished' --ini "$file" --trace

file=$(account incomplete "" Server=127.0.0.1 Port="$port")
run "an incomplete account is a usage error" 2 \
  "pelvar-check: incomplete account in $file: no Username, Password" --ini "$file"
run "a missing settings file is an incomplete account" 2 \
  "pelvar-check: incomplete account in $dir/none.ini: no Server, Username, Password" --ini "$dir/none.ini"

# Settings the check does not understand: it fails with the reason before it
# connects, a login alone and a whole check (the trace shows no session).
not_understood() { # WHAT REASON LINE...
  local what=$1 reason=$2 got rc; shift 2
  file=$(account bad secret Server=127.0.0.1 Port="$port" Username=alice Password)
  printf '%s\n' "$@" >>"$file"
  run "$what, a login" 1 "pelvar-check: $reason" --ini "$file"
  env -u PELVAR_PASSWORD "${check[@]}" --ini "$file" --trace --dir "$dir" --seen "$dir/seen" >"$dir/out" 2>&1
  rc=$?
  got=$(tr -d '\r' <"$dir/out")
  if [ "$rc" != 1 ] || ! grep -q "^check [0-9]* CheckFailed $reason\$" <<<"$got" || grep -q "^session" <<<"$got"; then
    fail "$what, a whole check: exit $rc"; echo "$got"
  else
    echo "ok: $what, a whole check"
  fi
}
not_understood "Security 3" "security setting not understood" Security=3
not_understood "Security tls" "security setting not understood" Security=tls
not_understood "AuthMethod 7" "sign-in method not understood" AuthMethod=7
not_understood "a SHA-1 TrustedCertificate" "certificate pin not understood" Security=1 \
  TrustedCertificate=A9:99:3E:36:47:06:81:6A:BA:3E:25:71:78:50:C2:6C:9C:D0:D8:9D

if [ $windows = 0 ]; then
  # The machine-wide defaults under a file that holds only the user's part.
  printf '[Pelvar Lite LAN]\nServer=127.0.0.1\nPort=%s\nUsername=bob\n' "$port" >"$PELVAR_MACHINE_DEFAULTS"
  file=$(account useronly secret Username=alice Password)
  run "server and port from the machine-wide defaults" 0 "$(sources machine-wide machine-wide file file built-in)
$ok_session" --ini "$file" --trace

  # A policy over the file and the machine-wide defaults.
  export PELVAR_COMPUTER_POLICY=$dir/computer-policy.ini
  printf '[Pelvar Lite LAN]\nPort=%s\n' "$port" >"$PELVAR_COMPUTER_POLICY"
  file=$(account policy secret Server=127.0.0.1 Port="$unused" Username=alice Password)
  run "the port from a policy" 0 "$(sources file policy file file built-in)
$ok_session" --ini "$file" --trace
  unset PELVAR_COMPUTER_POLICY
fi

# The check's log: where the settings name one (the file's own LogFile, or a
# machine-wide one), a whole check writes the tray program's lines to it,
# and never the password or the user name.
native() { if [ $windows = 1 ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi; }
mkdir -p "$dir/items"
# logged WHAT LOG FILE: a whole check of FILE's account, its log in LOG.
logged() {
  local what=$1 log=$2 file=$3 rc steps
  rm -f "$dir/seen"
  env -u PELVAR_PASSWORD "${check[@]}" --ini "$file" --seen "$(native "$dir/seen")" --dir "$(native "$dir/items")" \
    >"$dir/out" 2>&1
  rc=$?
  [ $rc = 0 ] || fail "$what: exit $rc: $(cat "$dir/out")"
  steps=$(tr -d '\r' <"$log" 2>/dev/null | sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]{12} //; s/ in [0-9]+ ms$/ in N ms/')
  if [ "$steps" != "check started: 127.0.0.1 port $port, USER-PASS
connected
login accepted
listing: 1 message, 1 new
1 new message reported
check done in N ms" ]; then
    fail "$what: the log"
    echo "--- log:"; cat "$log" 2>&1
  else
    echo "ok: $what"
  fi
  grep -aq "secret\|alice" "$log" && fail "$what: the password or the user name in the log"
}
printf 'From: Ann <ann@example.com>\r\nSubject: Logged\r\n\r\nbody\r\n' >"$dir/logged.eml"
bash "$dovecot" add-mail "$dir/dovecot" alice "$dir/logged.eml" >/dev/null || fail "add-mail"
file=$(account logged secret Server=127.0.0.1 Port="$port" Username=alice Password)
printf 'LogFile=%s\r\n' "$(native "$dir/own.log")" >>"$file"
logged "the settings file's own LogFile" "$dir/own.log" "$file"
logfile_source=file
run "the trace names where LogFile came from" 0 "$(sources file file file file built-in)
$ok_session" --ini "$file" --trace
logfile_source=
[ "$(grep -c "check started" "$dir/own.log")" = 1 ] || fail "a login only wrote the log"
# Machine-wide: natively the defaults file, under Wine the prefix's registry
# (HKLM, where an administrator presets it; the value is removed again).
machine_key='HKLM\Software\Corvane Systems\Pelvar LL\1.2'
if [ $windows = 0 ]; then
  printf '[Pelvar Lite LAN]\nLogFile=%s\n' "$dir/machine.log" >"$PELVAR_MACHINE_DEFAULTS"
else
  trap 'cleanup; "$root/scripts/wine-run" reg delete "$machine_key" /v LogFile /f >/dev/null 2>&1' EXIT
  "$root/scripts/wine-run" reg add "$machine_key" /v LogFile /t REG_SZ /d "$(native "$dir/machine.log")" /f \
    >/dev/null 2>&1 || fail "the machine-wide LogFile not set"
fi
file=$(account machinelog secret Server=127.0.0.1 Port="$port" Username=alice Password)
logged "a machine-wide LogFile" "$dir/machine.log" "$file"
if [ $windows = 0 ]; then
  : >"$PELVAR_MACHINE_DEFAULTS"
else
  "$root/scripts/wine-run" reg delete "$machine_key" /v LogFile /f >/dev/null 2>&1 || fail "the machine-wide LogFile stays"
fi
file=$(account unlogged secret Server=127.0.0.1 Port="$port" Username=alice Password)
logged_before=$(ls "$dir")
rm -f "$dir/seen"
env -u PELVAR_PASSWORD "${check[@]}" --ini "$file" --seen "$(native "$dir/seen")" --dir "$(native "$dir/items")" \
  >/dev/null 2>&1 || fail "a check without LogFile failed"
[ "$(ls "$dir")" = "$logged_before" ] || fail "a check without LogFile wrote a file: $(ls "$dir")"

[ $failures = 0 ] && echo "all pelvar-check --ini logins passed"
exit $((failures > 0))
