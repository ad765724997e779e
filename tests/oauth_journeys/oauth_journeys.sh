#!/bin/bash
# oauth_journeys.sh PELVAR_CHECK POP3D OAUTHD CERTS
set -uo pipefail
check=$1 pop3d=$2 oauthd=$3 certs=$4
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

wait_port() { # FILE
  for _ in $(seq 1 400); do [ -s "$1" ] && { cat "$1"; return; }; sleep 0.025; done
  echo "no port in $1" >&2; exit 1
}

# The mail server: implicit TLS, the mock's access tokens.
mkdir -p "$work/mbox"
printf 'From: Ann <ann@example.com>\r\nSubject: Hello\r\n\r\nbody\r\n' >"$work/mbox/1.eml"
: >"$work/access"
"$pop3d" --mailbox "$work/mbox" --tls implicit --tls-cert "$certs/good.pem" --tls-key "$certs/leaf.key" \
  --oauth-tokens "$work/access" --port-file "$work/pop3.port" --transcript "$work/transcript" --lifetime 110 &
pids+=($!)
pop3=$(wait_port "$work/pop3.port")

# start_mock [FAULT...]: the mock on the one state file (its refresh tokens).
start_mock() {
  [ -n "${mock_pid:-}" ] && { kill "$mock_pid"; wait "$mock_pid" 2>/dev/null; }
  rm -f "$work/mock.port"
  local args=()
  for f in "$@"; do args+=(--fault "$f"); done
  "$oauthd" --cert "$certs/good.pem" --key "$certs/leaf.key" --port-file "$work/mock.port" \
    --tokens-file "$work/access" --state-file "$work/state" --log "$work/mock.log" --access-life 3600 \
    --lifetime 110 "${args[@]}" &
  mock_pid=$!
  pids+=($mock_pid)
  mock=$(wait_port "$work/mock.port")
  sed -i -e "s|^OAuthTokenUrl=.*|OAuthTokenUrl=https://localhost:$mock/token|" \
    -e "s|^OAuthAuthorizeUrl=.*|OAuthAuthorizeUrl=https://localhost:$mock/authorize|" "$work/account.ini"
}

signed_in() { # a refresh token the mock knows, kept for the account
  echo rt-journey >"$work/state"
  printf '[OAuth]\nRefreshToken=rt-journey\n' >"$work/account.ini.token"
  chmod 600 "$work/account.ini.token"
}

cat >"$work/account.ini" <<INI
[Pelvar Lite LAN]
Server=localhost
Port=$pop3
Username=alice
Security=2
AuthMethod=2
OAuthAuthorizeUrl=https://localhost:1/authorize
OAuthTokenUrl=https://localhost:1/token
OAuthClientId=pelvar-test
UIDLFile=$work/seen
INI
run() { # ARGS...: pelvar-check's status, its output in $work/out and $work/err
  "$check" --ini "$work/account.ini" --cafile "$certs/ca.pem" --dir "$work" "$@" >"$work/out" 2>"$work/err"
}

# 1. Signed in: a check refreshes, logs in with XOAUTH2 and lists the new mail.
signed_in
start_mock
run --trace; status=$?
[ $status = 0 ] || fail "signed-in check: status $status: $(cat "$work/err")"
grep -q "^Ann <ann@example.com>	Hello$" "$work/out" || fail "signed-in check: no new mail line"
grep -q "^AUTH XOAUTH2 " "$work/transcript" || fail "signed-in check: no AUTH XOAUTH2"
grep -q "at-\|rt-journey" "$work/err" "$work/out" && fail "a token on the console"
[ "$(grep -c 'token refresh_token' "$work/mock.log")" = 1 ] || fail "signed-in check: not one refresh"

# 2. The access token lives in memory only: a new run refreshes again.
start_mock
: >"$work/mock.log"
run; status=$?
[ $status = 0 ] || fail "fresh token check: status $status: $(cat "$work/err")"
[ "$(grep -c 'token refresh_token' "$work/mock.log")" = 1 ] || fail "each run refreshes once"

# 3. The token in a file, for scripts; refused by the server: status 1 with its reason.
echo at-nobody-issued-this >"$work/token"
"$check" --ini "$work/account.ini" --cafile "$certs/ca.pem" --dir "$work" --oauth-token-file "$work/token" \
  >"$work/out" 2>"$work/err"; status=$?
[ $status = 1 ] || fail "refused token: status $status"
grep -q "at-nobody" "$work/err" "$work/out" && fail "the refused token on the console"

# 4. The refresh token revoked: status 1, told in words, signed out; the next run asks nobody.
start_mock revoke
: >"$work/mock.log"
run; status=$?
[ $status = 1 ] || fail "revoked: status $status"
grep -q "sign in again with --sign-in" "$work/err" || fail "revoked: not told: $(cat "$work/err")"
[ -e "$work/account.ini.token" ] && fail "revoked: the refresh token is still kept"
run; status=$?
[ $status = 1 ] || fail "signed out: status $status"
grep -q "not signed in" "$work/err" || fail "signed out: $(cat "$work/err")"
grep -q "sign in again" "$work/err" && fail "signed out: told twice"
[ "$(grep -c token "$work/mock.log")" = 1 ] || fail "signed out: the endpoint was asked again"

# 5. No TLS: refused before anything is sent (no token asked for, no AUTH).
signed_in
start_mock
: >"$work/mock.log"; lines=$(wc -l <"$work/transcript")
run --security none; status=$?
[ $status = 1 ] || fail "no TLS: status $status"
grep -q "AUTH" <(tail -n +$((lines + 1)) "$work/transcript") && fail "no TLS: AUTH sent"

# 6. AuthMethod 2 and no token to be had: no password login is tried.
rm -f "$work/account.ini.token"
lines=$(wc -l <"$work/transcript")
PELVAR_PASSWORD=secret run; status=$?
[ $status = 1 ] || fail "no token: status $status"
grep -q "^PASS\|^USER" <(tail -n +$((lines + 1)) "$work/transcript") && fail "no token: a password login was tried"

[ $failures = 0 ] && echo "oauth journeys: all passed"
exit $((failures > 0))
