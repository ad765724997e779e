#!/bin/bash
# oauth_journeys.sh PELVAR_CHECK POP3D OAUTHD CERTS BROWSER
set -uo pipefail
check=$1 pop3d=$2 oauthd=$3 certs=$4 browser=$5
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

# The sign-in through the stand-in browser (a user who clicks "Allow").
export PELVAR_TEST_BROWSER_CAFILE=$certs/ca.pem PELVAR_TEST_BROWSER_PAGE=$work/page
sign_in() { # the status of pelvar-check --sign-in with the stand-in browser
  rm -f "$work/page"
  PELVAR_BROWSER=$browser run --sign-in
}

# 7. Sign in, then check with the refresh token it kept.
rm -f "$work/account.ini.token"
: >"$work/state"
start_mock
: >"$work/mock.log"
sign_in; status=$?
[ $status = 0 ] || fail "sign-in: status $status: $(cat "$work/err")"
grep -q "signed in" "$work/err" || fail "sign-in: not told: $(cat "$work/err")"
grep -q "You may close this tab" "$work/page" || fail "sign-in: no closing page: $(cat "$work/page" 2>&1)"
[ "$(head -1 "$work/page")" = 200 ] || fail "sign-in: the page's status"
[ "$(stat -c %a "$work/account.ini.token" 2>/dev/null)" = 600 ] || fail "sign-in: the refresh token not kept owner-only"
grep -q "rt-\|code-" "$work/err" "$work/out" && fail "sign-in: a token or code on the console"
grep -q "RefreshToken\|rt-" "$work/account.ini" && fail "sign-in: the refresh token in the settings file"
[ "$(cat "$work/mock.log")" = "authorize
token authorization_code" ] || fail "sign-in: the requests: $(cat "$work/mock.log")"
printf 'From: Bob <bob@example.com>\r\nSubject: Signed in\r\n\r\nbody\r\n' >"$work/mbox/2.eml"
run; status=$?
[ $status = 0 ] || fail "check after sign-in: status $status: $(cat "$work/err")"
grep -q "^Bob <bob@example.com>	Signed in$" "$work/out" || fail "check after sign-in: no new mail line"

# 8. A wrong state on the redirect: refused with a page saying so, nothing
# exchanged, nothing kept.
rm -f "$work/account.ini.token"
start_mock wrong-state
: >"$work/mock.log"
sign_in; status=$?
[ $status = 1 ] || fail "wrong state: status $status"
grep -q "state does not match" "$work/err" || fail "wrong state: $(cat "$work/err")"
[ "$(head -1 "$work/page" 2>/dev/null)" = 400 ] || fail "wrong state: the page's status"
grep -q "refused" "$work/page" || fail "wrong state: the page does not say so"
grep -q "authorization_code" "$work/mock.log" && fail "wrong state: the code was exchanged"
[ -e "$work/account.ini.token" ] && fail "wrong state: a refresh token kept"

# 9. The provider refuses the code: its reason, nothing kept.
start_mock refuse-code
sign_in; status=$?
[ $status = 1 ] || fail "refused code: status $status"
grep -q "sign-in refused: invalid_grant" "$work/err" || fail "refused code: $(cat "$work/err")"
grep -q "You may close this tab" "$work/page" || fail "refused code: no closing page"
[ -e "$work/account.ini.token" ] && fail "refused code: a refresh token kept"

# 10. The user does not allow: the provider's error, nothing asked of the token endpoint.
start_mock deny
: >"$work/mock.log"
sign_in; status=$?
[ $status = 1 ] || fail "denied: status $status"
grep -q "access_denied" "$work/err" || fail "denied: $(cat "$work/err")"
grep -q "^token" "$work/mock.log" && fail "denied: the token endpoint was asked"

# 11. A second sign-in while one is waiting: each has its own port (the
# system's choice), the second goes through, the first goes on waiting.
start_mock
cat >"$work/slow-browser" <<SH
#!/bin/sh
echo "\$1" >"$work/first-url"
SH
chmod +x "$work/slow-browser"
rm -f "$work/first-url"
PELVAR_BROWSER=$work/slow-browser "$check" --ini "$work/account.ini" --cafile "$certs/ca.pem" --sign-in \
  >"$work/first-out" 2>"$work/first-err" &
first=$!
pids+=($first)
for _ in $(seq 1 200); do [ -s "$work/first-url" ] && break; sleep 0.025; done
sign_in; status=$?
[ $status = 0 ] || fail "second sign-in: status $status: $(cat "$work/err")"
first_port=$(sed -n 's/.*redirect_uri=http%3A%2F%2F127.0.0.1%3A\([0-9]*\)%2F.*/\1/p' "$work/first-url")
[ -n "$first_port" ] || fail "first sign-in: no loopback redirect in $(cat "$work/first-url" 2>&1)"
kill -0 $first 2>/dev/null || fail "first sign-in: not waiting any more"
# The first one's browser comes back late: it still takes its own answer.
PELVAR_TEST_BROWSER_PAGE=$work/first-page "$browser" "$(cat "$work/first-url")" || fail "first sign-in: browser failed"
wait $first; status=$?
[ $status = 0 ] || fail "first sign-in: status $status: $(cat "$work/first-err")"

# 12. No browser can be started: the address to open is printed.
PELVAR_BROWSER=$work/no-such-browser timeout 2 "$check" --ini "$work/account.ini" --cafile "$certs/ca.pem" \
  --sign-in >"$work/out" 2>"$work/err"
grep -q "^Open this address in a browser to sign in:$" "$work/out" || fail "no browser: $(cat "$work/out")"
grep -q "^https://localhost:$mock/authorize?response_type=code&" "$work/out" || fail "no browser: no address"

[ $failures = 0 ] && echo "oauth journeys: all passed"
exit $((failures > 0))
