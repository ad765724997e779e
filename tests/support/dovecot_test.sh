# Sourced by the tests that run a program against a real Dovecot on loopback.
# Gives: root (the repository), dovecot (the shared dovecot.sh, PELVAR_DOVECOT_SH
# or the one beside the repository; without it the test is skipped, exit 77),
# dir (a temporary folder, removed at exit with the server it holds in
# dir/dovecot), runner NAME PROGRAM (sets the array NAME to the words that run
# PROGRAM: under the project's Wine for a .exe), free_port, and
# start_dovecot PORT (its log in dir/dovecot.log).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dovecot=${PELVAR_DOVECOT_SH:-$root/../shared/pop3/dovecot.sh}
if [ ! -f "$dovecot" ]; then
  echo "no dovecot.sh at $dovecot: skipped"
  exit 77
fi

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
    p=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
}

start_dovecot() { # PORT
  bash "$dovecot" start "$dir/dovecot" "$1" >"$dir/dovecot.log" 2>&1 || {
    cat "$dir/dovecot.log"; echo "dovecot did not start"; exit 1; }
}
