#!/bin/bash
# One step on the Linux side for the Windows journeys, which start it through
# Wine (a native program started so gives the caller no handle to wait on):
# when done, the exit status and any output are written to OUT, atomically.
# Dovecot is the project's own (tests/support/dovecot.sh).
#   native_step.sh OUT dovecot-start         a new Dovecot on a free loopback port; OUT's second
#                                            line is "DIR PORT", or why it did not start
#   native_step.sh OUT dovecot-start-tls CERTS  the same with TLS (CERTS/good.pem, CERTS/leaf.key):
#                                            STLS on the port, TLS from the first byte on a second
#                                            one; OUT's second line is "DIR PORT TLS-PORT"
#   native_step.sh OUT dovecot-restart DIR PORT
#   native_step.sh OUT dovecot-stop DIR      stops it (and with "remove", removes DIR)
#   native_step.sh OUT add-mail DIR USER FILE
#   native_step.sh OUT oauth-dir             a folder for the OAuth servers below (OUT's second line)
#   native_step.sh OUT oauth-mock DIR CERTS OAUTHD LIFE SIZE [FAULT...]
#                                            (re)starts the mock authorization server (access tokens
#                                            living LIFE seconds, SIZE characters long, 0 for the
#                                            mock's own; the refresh tokens of DIR/state kept);
#                                            OUT's second line is its port
#   native_step.sh OUT oauth-pop3 DIR CERTS POP3D TOKENS [CERT]
#                                            the POP3 test server over TLS taking the access tokens
#                                            listed in DIR/TOKENS, showing CERTS/CERT.pem (good);
#                                            OUT's second line is its port
#   native_step.sh OUT oauth-stop DIR        stops both and removes DIR
# A started Dovecot is stopped by a watcher when its journey has not done so
# within LIFETIME seconds (a journey that timed out), so none is left behind.
out=$1 action=$2
shift 2
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
dovecot=$(cd "$(dirname "$0")/../support" && pwd)/dovecot.sh
lifetime=420

watch_dovecot() { # DIR
  local dir=$1 pid i
  pid=$(cat "$dir/pid" 2>/dev/null) || return
  for ((i = 0; i < lifetime; i++)); do
    kill -0 "$pid" 2>/dev/null || return
    sleep 1
  done
  bash "$dovecot" stop "$dir" >/dev/null 2>&1
}

start_in() { # DIR [PORT]
  bash "$dovecot" start "$@" >>"$1.log" 2>&1 || return 1
  setsid bash -c "$(declare -f watch_dovecot); dovecot='$dovecot' lifetime=$lifetime watch_dovecot '$1'" \
    </dev/null >/dev/null 2>&1 &
}

wait_port() { # FILE
  local i
  for ((i = 0; i < 400; i++)); do
    [ -s "$1" ] && { cat "$1"; return 0; }
    sleep 0.025
  done
  return 1
}

stop_pid() { # FILE
  local pid i
  pid=$(cat "$1" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null
  for ((i = 0; i < 200; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.025
  done
  rm -f "$1"
}

result=""
case $action in
  dovecot-start)
    # Dovecot reads the mail as another user: the folder must be open to it.
    dir=$(mktemp -d /tmp/pelvar-e2e-dovecot.XXXXXX) && chmod 755 "$dir" && start_in "$dir/server"
    status=$?
    if [ $status = 0 ]; then
      result="$dir/server $(cat "$dir/server/port")"
    else
      result=$(grep 'dovecot.sh:' "$dir/server.log" 2>/dev/null | head -n 1)
      result=${result:-"dovecot.sh did not run"}
      rm -rf "$dir"
    fi
    ;;
  dovecot-start-tls)
    dir=$(mktemp -d /tmp/pelvar-e2e-dovecot.XXXXXX) && chmod 755 "$dir"
    tls_port=$((20000 + SRANDOM % 20000))
    PELVAR_DOVECOT_CERT=$1/good.pem PELVAR_DOVECOT_KEY=$1/leaf.key PELVAR_DOVECOT_TLS_PORT=$tls_port \
      start_in "$dir/server"
    status=$?
    if [ $status = 0 ]; then
      result="$dir/server $(cat "$dir/server/port") $tls_port"
    else
      result=$(grep 'dovecot.sh:' "$dir/server.log" 2>/dev/null | head -n 1)
      result=${result:-"dovecot.sh did not run"}
      rm -rf "$dir"
    fi
    ;;
  dovecot-restart) start_in "$1" "$2"; status=$? ;;
  dovecot-stop)
    bash "$dovecot" stop "$1" >/dev/null 2>&1
    status=$?
    if [ "${2-}" = remove ]; then
      case $1 in /tmp/pelvar-e2e-dovecot.*/server) rm -rf "$(dirname "$1")" ;; esac
    fi
    ;;
  oauth-dir)
    dir=$(mktemp -d /tmp/pelvar-e2e-oauth.XXXXXX) && mkdir "$dir/mbox" && : >"$dir/access" && : >"$dir/none"
    status=$?
    result=$dir
    ;;
  oauth-mock)
    dir=$1 certs=$2 oauthd=$3 life=$4 size=$5
    shift 5
    faults=()
    [ "$size" != 0 ] && faults+=(--access-size "$size")
    for f in "$@"; do faults+=(--fault "$f"); done
    stop_pid "$dir/mock.pid"
    rm -f "$dir/mock.port"
    # The servers end by themselves (--lifetime) should a journey not stop them.
    setsid "$oauthd" --cert "$certs/good.pem" --key "$certs/leaf.key" --port-file "$dir/mock.port" \
      --tokens-file "$dir/access" --state-file "$dir/state" --log "$dir/mock.log" --access-life "$life" \
      --lifetime 300 "${faults[@]}" </dev/null >>"$dir/mock.out" 2>&1 &
    echo $! >"$dir/mock.pid"
    result=$(wait_port "$dir/mock.port")
    status=$?
    ;;
  oauth-pop3)
    dir=$1 certs=$2 pop3d=$3 tokens=$4 cert=${5:-good}
    stop_pid "$dir/pop3.pid"
    rm -f "$dir/pop3.port"
    setsid "$pop3d" --mailbox "$dir/mbox" --tls implicit --tls-cert "$certs/$cert.pem" --tls-key "$certs/leaf.key" \
      --oauth-tokens "$dir/$tokens" --transcript "$dir/pop3.transcript" --port-file "$dir/pop3.port" \
      --lifetime 300 </dev/null >>"$dir/pop3.out" 2>&1 &
    echo $! >"$dir/pop3.pid"
    result=$(wait_port "$dir/pop3.port")
    status=$?
    ;;
  oauth-stop)
    stop_pid "$1/mock.pid"
    stop_pid "$1/pop3.pid"
    status=0
    case $1 in /tmp/pelvar-e2e-oauth.*) rm -rf "$1" ;; esac
    ;;
  add-mail) bash "$dovecot" add-mail "$1" "$2" "$3" >/dev/null 2>&1; status=$? ;;
  *) status=2 ;;
esac
printf '%s\n%s\n' "$status" "$result" >"$out.part" && mv "$out.part" "$out"
