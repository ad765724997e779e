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

# start_mock [FAULT...]: the mock on the one state file (its refresh tokens),
# its access tokens of access_size characters when that is set.
start_mock() {
  [ -n "${mock_pid:-}" ] && { kill "$mock_pid"; wait "$mock_pid" 2>/dev/null; }
  rm -f "$work/mock.port"
  local args=()
  [ -n "${access_size:-}" ] && args+=(--access-size "$access_size")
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
LogFile=$work/check.log
INI
run() { # ARGS...: pelvar-check's status, its output in $work/out and $work/err
  "$check" --ini "$work/account.ini" --cafile "$certs/ca.pem" --dir "$work" "$@" >"$work/out" 2>"$work/err"
}
# The mock's access tokens all begin with its JWT header.
jwt_header=eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCIsImtpZCI6InBlbHZhci10ZXN0In0
no_token_in() { # FILE...: neither a token the mock issued nor the refresh token
  grep -q "$jwt_header\|rt-journey" "$@" && return 1
  [ -s "$work/access" ] && grep -qF -f "$work/access" "$@" && return 1
  return 0
}
# The access token the server was sent last, from its XOAUTH2 line.
token_sent() {
  awk '/^AUTH XOAUTH2( \[tls\])?$/ { getline; line = $0 } /^AUTH XOAUTH2 [^[]/ { line = $3 } END { print line }' \
    "$work/transcript" | sed 's/ \[tls\]$//' | base64 -d | tr '\001' '\n' | sed -n 's/^auth=Bearer //p'
}

# 1. Signed in: a check refreshes, logs in with XOAUTH2 and lists the new mail.
signed_in
start_mock
run --trace; status=$?
[ $status = 0 ] || fail "signed-in check: status $status: $(cat "$work/err")"
grep -q "^Ann <ann@example.com>	Hello$" "$work/out" || fail "signed-in check: no new mail line"
grep -q "^AUTH XOAUTH2 " "$work/transcript" || fail "signed-in check: no AUTH XOAUTH2"
no_token_in "$work/err" "$work/out" || fail "a token on the console"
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

# 7. Access tokens of the sizes real providers issue (a JWT of about 2,400
# characters, the mock's own, 12 KB) and the bound (16 KiB): refreshed,
# sent whole, taken by the server; and the same token from a file. One past
# the bound is refused, from the endpoint or a file, and nothing is sent.
for access_size in "" 12288 16384 16385; do
  what="token of ${access_size:-2400} characters"
  want=${access_size:-2400}
  signed_in
  start_mock
  : >"$work/mock.log"; lines=$(wc -l <"$work/transcript")
  rm -f "$work/seen"
  run; status=$?
  if [ "$want" -gt 16384 ]; then
    [ $status = 1 ] || fail "$what: status $status"
    grep -q "token endpoint answer not understood (HTTP 200)" "$work/err" || fail "$what: $(cat "$work/err")"
    head -c "$want" /dev/zero | tr '\0' x | sed "s/^/$jwt_header./" >"$work/token"
    "$check" --ini "$work/account.ini" --cafile "$certs/ca.pem" --dir "$work" --oauth-token-file "$work/token" \
      >"$work/out" 2>"$work/err"; status=$?
    [ $status = 1 ] || fail "$what from a file: status $status"
    grep -q "pelvar-check: the token file .* holds a token over 16 KiB" "$work/err" || fail "$what from a file: $(cat "$work/err")"
    no_token_in "$work/err" "$work/out" || fail "$what: a token on the console"
    grep -q "AUTH" <(tail -n +$((lines + 1)) "$work/transcript") && fail "$what: AUTH sent"
    continue
  fi
  [ $status = 0 ] || fail "$what: status $status: $(cat "$work/err")"
  grep -q "^Ann <ann@example.com>	Hello$" "$work/out" || fail "$what: no new mail line"
  issued=$(cat "$work/access")
  [ ${#issued} = "$want" ] || fail "$what: the mock issued ${#issued} characters"
  [[ $issued =~ ^$jwt_header\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$ ]] || fail "$what: not JWT-shaped"
  sent=$(token_sent)
  [ "$sent" = "$issued" ] || fail "$what: the server got ${#sent} characters, not the token"
  no_token_in "$work/err" "$work/out" || fail "$what: a token on the console"
  # The same token from a file: no refresh, the server takes it whole.
  printf '%s\r\n' "$issued" >"$work/token"
  : >"$work/mock.log"; rm -f "$work/seen"
  "$check" --ini "$work/account.ini" --cafile "$certs/ca.pem" --dir "$work" --oauth-token-file "$work/token" --trace \
    >"$work/out" 2>"$work/err"; status=$?
  [ $status = 0 ] || fail "$what from a file: status $status: $(grep -v '^setting' "$work/err")"
  grep -q "^Ann <ann@example.com>	Hello$" "$work/out" || fail "$what from a file: no new mail line"
  [ -s "$work/mock.log" ] && fail "$what from a file: the endpoint was asked"
  [ "$(token_sent)" = "$issued" ] || fail "$what from a file: not sent whole"
  no_token_in "$work/err" "$work/out" || fail "$what from a file: a token on the console"
done
access_size=

# 8. The check's log the settings name: each check's lines, an OAuth login
# said as one, and no token or user name.
grep -q "check started: localhost port $pop3, OAuth$" "$work/check.log" || fail "the log: $(cat "$work/check.log")"
grep -q " failed: OAuth 2.0 needs TLS$" "$work/check.log" || fail "the log has no refused check: $(cat "$work/check.log")"
no_token_in "$work/check.log" || fail "a token in the log"
grep -q alice "$work/check.log" && fail "the user name in the log"

[ $failures = 0 ] && echo "oauth journeys: all passed"
exit $((failures > 0))
