# Sourced by the tests that run a program against a real Dovecot on loopback.
# Gives: root (the repository), dovecot (the project's tests/support/dovecot.sh),
# dir (a temporary folder, removed at exit with the server it holds in
# dir/dovecot), runner NAME PROGRAM (sets the array NAME to the words that run
# PROGRAM: under the project's Wine for a .exe), free_port, and start_dovecot,
# which starts it on a free port and sets port (its output in dir/dovecot.log).
# A Dovecot that can't be started fails the test, with the reason.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dovecot=$root/tests/support/dovecot.sh

dir=$(mktemp -d)
chmod 755 "$dir"  # Dovecot's mail processes run as another user
cleanup() { bash "$dovecot" stop "$dir/dovecot" >/dev/null 2>&1; rm -rf "$dir"; }
trap cleanup EXIT

runner() { # NAME PROGRAM
  local -n words=$1
  case $2 in
    *.exe) words=("$root/scripts/wine-run" "$2") ;;
    *) words=("$2") ;;
  esac
}

# A port nobody listens on.
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + SRANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
}

start_dovecot() {
  port=$(bash "$dovecot" start "$dir/dovecot" 2>"$dir/dovecot.log") || {
    cat "$dir/dovecot.log"; echo "FAIL: Dovecot did not start"; exit 1; }
}

# with_hosts FILE COMMAND...: runs COMMAND (natively) with FILE as its
# /etc/hosts (tests/support/with_hosts.sh).
with_hosts=$root/tests/support/with_hosts.sh
with_hosts() { "$with_hosts" "$@"; }
