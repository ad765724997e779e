#!/bin/bash
# A Dovecot of the tests' own: Debian's dovecot-core and dovecot-pop3d (from
# scripts/install-deps) run as a private POP3 server on 127.0.0.1, with a
# configuration, users, mail, sockets and log under one folder. The system's
# Dovecot configuration is never read and its service never touched.
#
#   dovecot.sh start DIR [PORT]          starts it; prints the port (a free one when none is
#                                        given); DIR/pid, DIR/port, DIR/dovecot.log
#   dovecot.sh add-mail DIR USER FILE    delivers one message file into USER's maildir
#   dovecot.sh maildir DIR USER          prints USER's maildir (for mail written in bulk: then own)
#   dovecot.sh own DIR                   gives the mail back to the user Dovecot reads it as
#   dovecot.sh stop DIR
#
# Users alice and bob, password "secret"; USER/PASS and APOP both work (the
# greeting carries a timestamp). A restart on the same DIR keeps the mail and
# its unique-ids. Run as root, Dovecot's mail processes read the mail as an
# unprivileged numeric user (PELVAR_DOVECOT_MAIL_UID); run as anyone else,
# everything runs as that user. PELVAR_DOVECOT_CONF is appended to the
# configuration. PELVAR_DOVECOT_ADDRESS is the one address it listens on
# (127.0.0.1 when unset; ::1 for IPv6). With PELVAR_DOVECOT_CERT and PELVAR_DOVECOT_KEY (PEM files:
# the certificate with the chain it sends, its key) TLS is on: STLS on the
# plain port and TLS from the first byte on PELVAR_DOVECOT_TLS_PORT (0: none).
# Exit status 1 with the reason on
# standard error when Dovecot is missing or does not come up.
set -euo pipefail

users=(alice bob)
password=secret

fail() { echo "dovecot.sh: $*" >&2; exit 1; }

need_dovecot() {
  command -v dovecot >/dev/null 2>&1 || [ -x /usr/sbin/dovecot ] ||
    fail "Dovecot is not installed (dovecot-core): run scripts/install-deps"
  [ -x /usr/lib/dovecot/pop3 ] && [ -x /usr/lib/dovecot/pop3-login ] ||
    fail "Dovecot's POP3 server is not installed (dovecot-pop3d): run scripts/install-deps"
}

dovecot_bin() { command -v dovecot 2>/dev/null || echo /usr/sbin/dovecot; }

# The owner of the mail, as uid:gid.
mail_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    local uid=${PELVAR_DOVECOT_MAIL_UID:-5025}
    echo "$uid:$uid"
  else
    echo "$(id -u):$(id -g)"
  fi
}

addr=${PELVAR_DOVECOT_ADDRESS:-127.0.0.1}
case $addr in
  127.*|::1) ;;
  *) echo "dovecot.sh: PELVAR_DOVECOT_ADDRESS must be a loopback address" >&2; exit 1 ;;
esac

# Whether something answers on the port.
listening() { (exec 3<>"/dev/tcp/$addr/$1") 2>/dev/null; }

random_port() {
  local p
  for _ in $(seq 100); do
    # SRANDOM: tests started together must not draw the same ports
    p=$((20000 + SRANDOM % 30000))
    listening "$p" || { echo "$p"; return 0; }
  done
  return 1
}

# Waits for a POP3 greeting on the port while the server PID lives.
wait_greeting() { # PORT PID
  local i
  for ((i = 0; i < 200; i++)); do
    kill -0 "$2" 2>/dev/null || return 1
    if timeout 2 bash -c "exec 3<>/dev/tcp/$addr/$1 && head -c 3 <&3" 2>/dev/null | grep -q '^+OK'; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

write_conf() { # DIR PORT
  local dir=$1 port=$2 owner uid gid
  owner=$(mail_owner)
  uid=${owner%%:*} gid=${owner##*:}
  mkdir -p "$dir/run" "$dir/state"
  : >"$dir/users.new"
  for u in "${users[@]}"; do
    # name:password:uid:gid:gecos:home; the scheme is given with the passdb
    printf '%s:%s:%s:%s::%s\n' "$u" "$password" "$uid" "$gid" "$dir/mail/$u" >>"$dir/users.new"
    mkdir -p "$dir/mail/$u/Maildir/cur" "$dir/mail/$u/Maildir/new" "$dir/mail/$u/Maildir/tmp"
  done
  mv "$dir/users.new" "$dir/users"
  local internal
  if [ "$(id -u)" -eq 0 ]; then
    # The auth process runs as Dovecot's own user and reads the users file.
    chgrp "$(id -gn dovecot 2>/dev/null || echo root)" "$dir/users"
    chmod 640 "$dir/users"
    chown -R "$owner" "$dir/mail"
    internal=""
  else
    chmod 600 "$dir/users"
    local me
    me=$(id -un)
    internal="default_internal_user = $me
default_internal_group = $(id -gn)
default_login_user = $me"
  fi
  local ssl="ssl = no" tls_port=0
  if [ -n "${PELVAR_DOVECOT_CERT:-}" ]; then
    cp "$PELVAR_DOVECOT_CERT" "$dir/cert.pem"; cp "$PELVAR_DOVECOT_KEY" "$dir/key.pem"
    chmod 644 "$dir/cert.pem"; chmod 600 "$dir/key.pem"
    ssl="ssl = yes
ssl_cert = <$dir/cert.pem
ssl_key = <$dir/key.pem
ssl_min_protocol = TLSv1.2"
    tls_port=${PELVAR_DOVECOT_TLS_PORT:-0}
  fi
  cat >"$dir/dovecot.conf" <<EOF
# A private POP3 server for the tests; written by tests/support/dovecot.sh.
protocols = pop3
listen = $addr
base_dir = $dir/run
state_dir = $dir/state
instance_name = pelvar-test-$port
log_path = $dir/dovecot.log
$ssl
disable_plaintext_auth = no
auth_mechanisms = plain login apop
first_valid_uid = 1
first_valid_gid = 1
mail_location = maildir:~/Maildir
$internal
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%n $dir/users
}
userdb {
  driver = passwd-file
  args = username_format=%n $dir/users
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = $addr
    port = $port
  }
  inet_listener pop3s {
    address = $addr
    port = $tls_port
    ssl = yes
  }
}
service anvil {
  chroot =
}
${PELVAR_DOVECOT_CONF:-}
EOF
}

cmd_start() { # DIR [PORT]
  need_dovecot
  mkdir -p "$1"
  local dir port pid tries logged
  dir=$(cd "$1" && pwd)
  if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
    fail "already running in $dir (pid $(cat "$dir/pid"))"
  fi
  # The mail processes run as another user: the folder must be open to them,
  # and every folder above it too.
  chmod 755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    local up=$dir
    while up=$(dirname "$up") && [ "$up" != / ]; do
      [ "$(( 0$(stat -c %a "$up") & 1 ))" -ne 0 ] ||
        fail "$up is closed to other users (mode $(stat -c %a "$up")): Dovecot's processes can't reach $dir"
    done
  fi
  tries=1
  [ -n "${2:-}" ] || tries=5
  for ((t = 0; t < tries; t++)); do
    if [ -n "${2:-}" ]; then
      port=$2
      listening "$port" && fail "$addr:$port is already in use"
    else
      port=$(random_port) || fail "no free port on $addr"
    fi
    write_conf "$dir" "$port"
    # A restart adds to the log: the tests count the sessions in it.
    touch "$dir/dovecot.log"
    logged=$(stat -c %s "$dir/dovecot.log")
    # -F keeps the master in the foreground, so that $! is its PID.
    setsid "$(dovecot_bin)" -F -c "$dir/dovecot.conf" >"$dir/stdout.log" 2>&1 </dev/null &
    pid=$!
    echo "$pid" >"$dir/pid"
    if wait_greeting "$port" "$pid"; then
      echo "$port" >"$dir/port"
      echo "$port"
      return 0
    fi
    stop_pid "$pid"
    rm -f "$dir/pid"
    # Another program took the port between the look and the bind: try another.
    local said
    said=$({ tail -c +$((logged + 1)) "$dir/dovecot.log"; cat "$dir/stdout.log"; } 2>/dev/null)
    grep -qi 'address already in use' <<<"$said" || break
  done
  echo "dovecot.sh: Dovecot did not come up on $addr:$port; its log:" >&2
  { tail -c +$((logged + 1)) "$dir/dovecot.log" | tail -n 20; cat "$dir/stdout.log"; } >&2 2>/dev/null || true
  exit 1
}

stop_pid() { # PID
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
}

cmd_stop() { # DIR
  [ -f "$1/pid" ] || return 0
  stop_pid "$(cat "$1/pid")"
  rm -f "$1/pid"
}

cmd_maildir() { # DIR USER
  local md=$1/mail/$2/Maildir
  [ -d "$md/new" ] || fail "no maildir for $2 in $1"
  echo "$md"
}

cmd_own() { # DIR
  chown -R "$(mail_owner)" "$1/mail"
}

cmd_add_mail() { # DIR USER FILE
  local md name
  md=$(cmd_maildir "$1" "$2")
  # A unique name of the maildir kind; written in tmp/, then moved, so that the
  # server never sees half a message.
  name="$(date +%s).P$$Q$RANDOM$RANDOM.pelvar-test"
  cp "$3" "$md/tmp/$name"
  chown "$(mail_owner)" "$md/tmp/$name"
  mv "$md/tmp/$name" "$md/new/$name"
}

usage() {
  echo "usage: dovecot.sh start DIR [PORT] | add-mail DIR USER FILE | maildir DIR USER | own DIR | stop DIR" >&2
  exit 2
}

case "${1:-}" in
  start) [ $# -eq 2 ] || [ $# -eq 3 ] || usage; cmd_start "$2" "${3:-}" ;;
  add-mail) [ $# -eq 4 ] || usage; cmd_add_mail "$2" "$3" "$4" ;;
  maildir) [ $# -eq 3 ] || usage; cmd_maildir "$2" "$3" ;;
  own) [ $# -eq 2 ] || usage; cmd_own "$2" ;;
  stop) [ $# -eq 2 ] || usage; cmd_stop "$2" ;;
  *) usage ;;
esac
