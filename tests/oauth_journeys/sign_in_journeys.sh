#!/bin/bash
# The sign-in with pelvar-check --sign-in, natively or as pelvar-check.exe
# under Wine: the stand-in browser (PELVAR_BROWSER) follows the mock's
# authorize redirect to the loopback listener, the code is exchanged at the
# mock and the refresh token kept; then a check over TLS with it.
#   sign_in_journeys.sh PELVAR_CHECK POP3D OAUTHD BROWSER CERTS [TRUST-ROOT-EXE]
# Under Wine the test CA goes into the prefix's root store for the run (the
# token requests go through WinHTTP and the system's store).
set -uo pipefail
check=$1 pop3d=$2 oauthd=$3 browser=$4 certs=$5 trust=${6:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
for p in "$pop3d" "$oauthd" "$browser"; do
  [ -x "$p" ] || { echo "FAIL: no program $p (build the native tree first)" >&2; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait
  [ -n "$trust" ] && "$root/scripts/wine-run" "$trust" remove "$(native_path "$certs/ca.der")" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Paths and programs as the program takes them: under Wine, Windows paths.
case $check in
  *.exe) run_check=("$root/scripts/wine-run" "$check"); native_path() { echo "Z:${1//\//\\}"; } ;;
  *) run_check=("$check"); native_path() { echo "$1"; } ;;
esac
if [ -n "$trust" ]; then
  "$root/scripts/wine-run" "$trust" add "$(native_path "$certs/ca.der")" || { echo "FAIL: the test CA not trusted" >&2; exit 1; }
fi

wait_port() { # FILE
  for _ in $(seq 1 400); do [ -s "$1" ] && { cat "$1"; return; }; sleep 0.025; done
  echo "no port in $1" >&2; exit 1
}

mkdir -p "$work/mbox" "$work/items"
printf 'From: Ann <ann@example.com>\r\nSubject: Signed in\r\n\r\nbody\r\n' >"$work/mbox/1.eml"
: >"$work/access"
"$pop3d" --mailbox "$work/mbox" --tls implicit --tls-cert "$certs/good.pem" --tls-key "$certs/leaf.key" \
  --oauth-tokens "$work/access" --port-file "$work/pop3.port" --transcript "$work/transcript" --lifetime 200 &
pids+=($!)
pop3=$(wait_port "$work/pop3.port")

# start_mock [FAULT...]: its access tokens of access_size characters when set.
start_mock() {
  [ -n "${mock_pid:-}" ] && { kill "$mock_pid"; wait "$mock_pid" 2>/dev/null; }
  rm -f "$work/mock.port"
  local args=()
  [ -n "${access_size:-}" ] && args+=(--access-size "$access_size")
  for f in "$@"; do args+=(--fault "$f"); done
  "$oauthd" --cert "$certs/good.pem" --key "$certs/leaf.key" --port-file "$work/mock.port" \
    --tokens-file "$work/access" --state-file "$work/state" --log "$work/mock.log" --lifetime 200 "${args[@]}" &
  mock_pid=$!
  pids+=($mock_pid)
  mock=$(wait_port "$work/mock.port")
  printf '[Pelvar Lite LAN]\r\nServer=localhost\r\nPort=%s\r\nUsername=alice\r\nSecurity=2\r\nAuthMethod=2\r\nOAuthAuthorizeUrl=https://localhost:%s/authorize\r\nOAuthTokenUrl=https://localhost:%s/token\r\nOAuthClientId=pelvar-test\r\nUIDLFile=%s\r\nLogFile=%s\r\n' \
    "$pop3" "$mock" "$mock" "$(native_path "$work/seen")" "$(native_path "$work/check.log")" >"$work/account.ini.new"
  # Keep what the program stored (the protected refresh token on Windows).
  grep -a "^OAuthRefreshToken=" "$work/account.ini" 2>/dev/null | tr -d '\r' | sed 's/$/\r/' >>"$work/account.ini.new"
  mv "$work/account.ini.new" "$work/account.ini"
  : >"$work/mock.log"
}
signed_out() { rm -f "$work/account.ini.token"; sed -i '/^OAuthRefreshToken=/d' "$work/account.ini"; }
kept() { [ -s "$work/account.ini.token" ] || grep -aq "^OAuthRefreshToken=" "$work/account.ini"; }
# pelvar-check ARGS: its status, its output (line ends as LF) in $work/out and $work/err
run() {
  "${run_check[@]}" --ini "$(native_path "$work/account.ini")" --cafile "$(native_path "$certs/ca.pem")" \
    --dir "$(native_path "$work/items")" "$@" >"$work/out.raw" 2>"$work/err.raw"
  local status=$?
  tr -d '\r' <"$work/out.raw" >"$work/out"
  tr -d '\r' <"$work/err.raw" >"$work/err"
  return $status
}
export PELVAR_TEST_BROWSER_CAFILE=$certs/ca.pem PELVAR_TEST_BROWSER_PAGE=$work/page
sign_in() { rm -f "$work/page"; PELVAR_BROWSER=$(native_path "$browser") run --sign-in "$@"; }

# 1. Sign in, then check with the refresh token it kept.
start_mock
sign_in; status=$?
[ $status = 0 ] || fail "sign-in: status $status: $(cat "$work/err")"
grep -q "signed in" "$work/err" || fail "sign-in: not told: $(cat "$work/err")"
[ "$(head -1 "$work/page" 2>/dev/null)" = 200 ] || fail "sign-in: the page's status"
grep -q "You may close this tab" "$work/page" || fail "sign-in: no closing page: $(cat "$work/page" 2>&1)"
kept || fail "sign-in: no refresh token kept"
if [ -e "$work/account.ini.token" ]; then
  [ "$(stat -c %a "$work/account.ini.token")" = 600 ] || fail "sign-in: the refresh token not kept owner-only"
  grep -q "RefreshToken" "$work/account.ini" && fail "sign-in: a refresh token in the settings file"
else
  LC_ALL=C grep -aq "^OAuthRefreshToken=.DPAPI:" "$work/account.ini" || fail "sign-in: the refresh token not protected"
fi
# The mock's refresh tokens and codes: a prefix and 36 hex digits; its
# access tokens: JWTs that begin with its header.
jwt_header=eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCIsImtpZCI6InBlbHZhci10ZXN0In0
secret="(rt|code)-[0-9a-f]{36}|$jwt_header"
grep -aEq "$secret" "$work/account.ini" && fail "sign-in: the refresh token in the clear in the settings file"
grep -Eq "$secret" "$work/err" "$work/out" && fail "sign-in: a token or code on the console"
[ "$(cat "$work/mock.log")" = "authorize
token authorization_code" ] || fail "sign-in: the requests: $(cat "$work/mock.log")"
run; status=$?
[ $status = 0 ] || fail "check after sign-in: status $status: $(cat "$work/err")"
grep -q "^Ann <ann@example.com>	Signed in$" "$work/out" || fail "check after sign-in: no new mail line"

# 2. A wrong state on the redirect: refused with a page saying so, the wait
# going on to its end, nothing exchanged, nothing kept.
signed_out
start_mock wrong-state
sign_in --sign-in-wait 3; status=$?
[ $status = 1 ] || fail "wrong state: status $status"
grep -q "state does not match" "$work/err" || fail "wrong state: $(cat "$work/err")"
[ "$(head -1 "$work/page" 2>/dev/null)" = 400 ] || fail "wrong state: the page's status"
grep -q "refused" "$work/page" || fail "wrong state: the page does not say so"
grep -q "authorization_code" "$work/mock.log" && fail "wrong state: the code was exchanged"
kept && fail "wrong state: a refresh token kept"

# 3. The provider refuses the code: its reason, nothing kept.
start_mock refuse-code
sign_in; status=$?
[ $status = 1 ] || fail "refused code: status $status"
grep -q "sign-in refused: invalid_grant" "$work/err" || fail "refused code: $(cat "$work/err")"
grep -q "You may close this tab" "$work/page" || fail "refused code: no closing page"
kept && fail "refused code: a refresh token kept"

# 4. The user does not allow: the provider's error, the token endpoint not asked.
start_mock deny
sign_in; status=$?
[ $status = 1 ] || fail "denied: status $status"
grep -q "access_denied" "$work/err" || fail "denied: $(cat "$work/err")"
grep -q "^token" "$work/mock.log" && fail "denied: the token endpoint was asked"

# 5. A second sign-in while one is waiting: each listens on its own port
# (the system's choice); the second goes through, and the first still takes
# its own answer when its browser comes back.
start_mock
rm -f "$work/first-url"
PELVAR_TEST_BROWSER_AWAY=1 PELVAR_TEST_BROWSER_LOG=$work/first-url PELVAR_BROWSER=$(native_path "$browser") \
  "${run_check[@]}" --ini "$(native_path "$work/account.ini")" --cafile "$(native_path "$certs/ca.pem")" --sign-in \
  >"$work/first-out" 2>"$work/first-err" &
first=$!
pids+=($first)
for _ in $(seq 1 800); do [ -s "$work/first-url" ] && break; sleep 0.025; done
sign_in; status=$?
[ $status = 0 ] || fail "second sign-in: status $status: $(cat "$work/err")"
first_port=$(sed -n 's/.*redirect_uri=http%3A%2F%2F127.0.0.1%3A\([0-9]*\)%2F.*/\1/p' "$work/first-url")
[ -n "$first_port" ] || fail "first sign-in: no loopback redirect in $(cat "$work/first-url" 2>&1)"
kill -0 $first 2>/dev/null || fail "first sign-in: not waiting any more: $(cat "$work/first-err")"
PELVAR_TEST_BROWSER_PAGE=$work/first-page "$browser" "$(head -1 "$work/first-url")" || fail "first sign-in: its browser failed"
wait $first; status=$?
[ $status = 0 ] || fail "first sign-in: status $status: $(cat "$work/first-err")"

# 6. No browser can be started: the address to open is printed.
PELVAR_BROWSER=$(native_path "$work/no-such-browser") "${run_check[@]}" --ini "$(native_path "$work/account.ini")" \
  --cafile "$(native_path "$certs/ca.pem")" --sign-in >"$work/out.raw" 2>"$work/err.raw" &
nobrowser=$!
pids+=($nobrowser)
for _ in $(seq 1 400); do grep -q "^https://" "$work/out.raw" 2>/dev/null && break; sleep 0.025; done
kill $nobrowser 2>/dev/null
tr -d '\r' <"$work/out.raw" >"$work/out"
grep -q "^Open this address in a browser to sign in:$" "$work/out" || fail "no browser: $(cat "$work/out")"
grep -q "^https://localhost:$mock/authorize?response_type=code&" "$work/out" || fail "no browser: no address"

# 7. An authorize address that is not https: refused before a browser is started.
sed -i 's|^OAuthAuthorizeUrl=https:|OAuthAuthorizeUrl=http:|' "$work/account.ini"
rm -f "$work/page"
: >"$work/browser.log"
PELVAR_TEST_BROWSER_LOG=$work/browser.log sign_in; status=$?
[ $status = 1 ] || fail "plain authorize address: status $status"
grep -q "OAuthAuthorizeUrl is not an https:// address" "$work/err" || fail "plain authorize address: $(cat "$work/err")"
[ -s "$work/browser.log" ] && fail "plain authorize address: a browser was started"

# 8. Access tokens of the sizes real providers issue: the mock's own JWT of
# about 2,400 characters and one of 12 KB. Signed in, the check refreshes and
# the server gets the whole token; then the same token from a file.
# The token the server was sent last, from its XOAUTH2 line.
token_sent() {
  awk '/^AUTH XOAUTH2( \[tls\])?$/ { getline; line = $0 } /^AUTH XOAUTH2 [^[]/ { line = $3 } END { print line }' \
    "$work/transcript" | sed 's/ \[tls\]$//' | base64 -d | tr '\001' '\n' | sed -n 's/^auth=Bearer //p'
}
sed -i 's|^OAuthAuthorizeUrl=http:|OAuthAuthorizeUrl=https:|' "$work/account.ini"
for access_size in "" 12288; do
  what="token of ${access_size:-2400} characters"
  signed_out
  start_mock
  : >"$work/access"
  sign_in; status=$?
  [ $status = 0 ] || fail "$what: sign-in: status $status: $(cat "$work/err")"
  rm -f "$work/seen"
  run; status=$?
  [ $status = 0 ] || fail "$what: check: status $status: $(cat "$work/err")"
  grep -q "^Ann <ann@example.com>	Signed in$" "$work/out" || fail "$what: check: no new mail line"
  [ "$(cat "$work/mock.log")" = "authorize
token authorization_code
token refresh_token" ] || fail "$what: the requests: $(cat "$work/mock.log")"
  # The mock lists every token it issued that lives (the sign-in's and the refresh's).
  issued=$(token_sent)
  [ ${#issued} = "${access_size:-2400}" ] || fail "$what: the server got ${#issued} characters"
  grep -qxF -- "$issued" "$work/access" || fail "$what: the server got ${#issued} characters, not an issued token"
  grep -aEq "$secret" "$work/account.ini" "$work/err" "$work/out" && fail "$what: a token in the clear"
  printf '%s\r\n' "$issued" >"$work/token"
  : >"$work/mock.log"; rm -f "$work/seen"
  run --oauth-token-file "$(native_path "$work/token")"; status=$?
  [ $status = 0 ] || fail "$what from a file: status $status: $(cat "$work/err")"
  grep -q "^Ann <ann@example.com>	Signed in$" "$work/out" || fail "$what from a file: no new mail line"
  [ -s "$work/mock.log" ] && fail "$what from a file: the endpoint was asked"
  [ "$(token_sent)" = "$issued" ] || fail "$what from a file: not sent whole"
  grep -Eq "$secret" "$work/err" "$work/out" && fail "$what from a file: a token on the console"
done
access_size=

# 9. Each check wrote the check's log the settings name, as the tray
# program does, without a token, a code or the user name.
steps=$(tr -d '\r' <"$work/check.log" | sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]{12} //; s/ in [0-9]+ ms$/ in N ms/')
[ "$(grep -c "^check started: localhost port $pop3, OAuth$" <<<"$steps")" -ge 5 ] || fail "the log: $steps"
grep -q "^login accepted$" <<<"$steps" || fail "the log has no accepted login: $steps"
[ "$(grep -c "^check done in N ms$" <<<"$steps")" -ge 5 ] || fail "the log: $steps"
grep -aEq "$secret|alice" "$work/check.log" && fail "a token, a code or the user name in the log"
grep -aqF -f "$work/access" "$work/check.log" && fail "an access token in the log"

[ $failures = 0 ] && echo "sign-in journeys: all passed"
exit $((failures > 0))
