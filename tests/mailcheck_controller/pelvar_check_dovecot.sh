#!/bin/bash
# Whole checks with pelvar-check against a real Dovecot on loopback: each new
# message reported once, the seen file holding exactly the server's
# unique-ids in listing order, encoded From and Subject lines decoded, no mail
# item file left behind. A Windows build's pelvar-check.exe runs under the
# project's Wine.
#   pelvar_check_dovecot.sh PATH-OF-PELVAR-CHECK
# Dovecot is the project's own (tests/support/dovecot.sh).
set -u
. "$(dirname "$0")/../support/dovecot_test.sh"
runner run "$1"
start_dovecot
printf 'secret\n' >"$dir/password"
mkdir -p "$dir/items" "$dir/msg"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# deliver USER NAME HEADERS: one message, its header lines given with \r\n escapes.
deliver() {
  printf "$3"'\r\nBody of %s.\r\n' "$2" >"$dir/msg/$2"
  bash "$dovecot" add-mail "$dir/dovecot" "$1" "$dir/msg/$2" >/dev/null || fail "add-mail $2"
}

# check WHAT USER STATUS EXPECTED-STDOUT-FILE: one whole check.
check() {
  local what=$1 user=$2 status=$3 expected=$4 rc
  "${run[@]}" --server 127.0.0.1 --port "$port" --user "$user" --password-file "$dir/password" \
    --seen "$dir/$user.uidl" --dir "$dir/items" >"$dir/out" 2>"$dir/err"
  rc=$?
  tr -d '\r' <"$dir/out" >"$dir/got"
  if [ "$rc" != "$status" ] || ! cmp -s "$dir/got" "$expected"; then
    fail "$what: exit $rc (wanted $status)"
    echo "--- got:"; od -c "$dir/got" | head -20; echo "--- wanted:"; od -c "$expected" | head -20
    cat "$dir/err"
  else
    echo "ok: $what"
  fi
  if [ -n "$(ls -A "$dir/items")" ]; then fail "$what: mail item files left: $(ls "$dir/items")"; fi
}

# The server's unique-ids in listing order, asked with a plain POP3 session.
server_uids() {
  python3 - "$port" "$1" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
f = s.makefile("rb")
def line(): return f.readline().rstrip(b"\r\n")
def cmd(c): s.sendall(c.encode() + b"\r\n"); return line()
line()
cmd("USER " + sys.argv[2]); cmd("PASS secret"); cmd("UIDL")
while True:
    l = line()
    if l == b".": break
    sys.stdout.buffer.write(l.split(b" ", 1)[1] + b"\n")
cmd("QUIT")
PY
}

# The seen file's unique-ids, one a line.
seen_uids() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
n, = struct.unpack_from("<i", data, 0); at = 4
for _ in range(n):
    l, = struct.unpack_from("<i", data, at); at += 4
    sys.stdout.buffer.write(data[at:at + l] + b"\n"); at += l
if at != len(data): sys.stdout.write("(trailing bytes)\n")
PY
}

same_uids() { # WHAT USER COUNT
  server_uids "$2" >"$dir/server-uids"
  seen_uids "$dir/$2.uidl" >"$dir/seen-uids"
  if [ "$(wc -l <"$dir/server-uids")" != "$3" ] || ! cmp -s "$dir/server-uids" "$dir/seen-uids"; then
    fail "$1: the seen file is not the server's listing of $3"
    echo "--- server:"; cat "$dir/server-uids"; echo "--- seen file:"; cat "$dir/seen-uids"
  fi
}

plain() { printf 'From: Sender %s <s%s@example.com>\r\nSubject: Message %s\r\n' "$1" "$1" "$1"; }
lines() { for n in "$@"; do printf 'Sender %s <s%s@example.com>\tMessage %s\n' "$n" "$n" "$n"; done; }

for n in 1 2 3; do deliver alice "m$n" "$(plain $n)"; done
lines 1 2 3 >"$dir/want"
check "three delivered: three reported" alice 0 "$dir/want"
same_uids "after the first check" alice 3
: >"$dir/want"
check "nothing new: nothing reported" alice 0 "$dir/want"
same_uids "after the second check" alice 3
for n in 4 5; do deliver alice "m$n" "$(plain $n)"; done
lines 4 5 >"$dir/want"
check "two more delivered: two reported" alice 0 "$dir/want"
same_uids "after the third check" alice 5

# Encoded words in Q and B, several character sets, each read into UTF-8;
# folded and missing fields.
deliver bob e1 'From: =?ISO-8859-1?Q?Andr=E9_Dupont?= <andre@example.com>\r\nSubject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n'
deliver bob e2 'From: "Plain" <p@example.com>\r\n'
deliver bob e3 'Subject: =?utf-8?q?Caf=C3=A9?= =?utf-8?q?_au_lait?=\r\nfrom: =?KOI8-R?B?8NLJ18XU?= <k@example.ru>\r\n'
deliver bob e4 'From: Ann <ann@example.com>\r\nSubject: Hello\r\n\tworld, =?iso-8859-2?q?=B1=E6?=\r\n'
deliver bob e5 'From: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.de>\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln_=E2=82=AC?=\r\n'
deliver bob e6 'From: =?KOI8-R?B?8NLJzcXS?= <p@example.ru>\r\nSubject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n'
# Not encoded: UTF-8 and windows-1252 bytes as they are.
deliver bob e7 'From: J\303\274rgen <j@example.de>\r\nSubject: M\374ller \200\r\n'
printf 'Andr\303\251 Dupont <andre@example.com>\tGr\303\274\303\237e\n' >"$dir/want"
printf '"Plain" <p@example.com>\t-\n' >>"$dir/want"
printf '\320\237\321\200\320\270\320\262\320\265\321\202 <k@example.ru>\tCaf\303\251  au lait\n' >>"$dir/want"
printf 'Ann <ann@example.com>\tHello world, \304\205\304\207\n' >>"$dir/want"
printf 'J\303\274rgen M\303\274ller <jm@example.de>\tGr\303\274\303\237e aus K\303\266ln \342\202\254\n' >>"$dir/want"
printf '\320\237\321\200\320\270\320\274\320\265\321\200 <p@example.ru>\t\346\227\245\346\234\254\350\252\236\n' >>"$dir/want"
printf 'J\303\274rgen <j@example.de>\tM\303\274ller \342\202\254\n' >>"$dir/want"
check "encoded From and Subject decoded" bob 0 "$dir/want"
same_uids "after the encoded check" bob 7

# A failed login: exit 1, nothing printed, the check's notifications traced.
printf 'wrong\n' >"$dir/wrong"
"${run[@]}" --server 127.0.0.1 --port "$port" --user alice --password-file "$dir/wrong" \
  --seen "$dir/alice.uidl" --dir "$dir/items" --trace >"$dir/out" 2>"$dir/err"
rc=$?
got=$(grep '^check' "$dir/err" | tr -d '\r')
want='check 1 CheckStarted
check 4 CheckFailed USER-PASS login fail
check 6 CheckFinished'
if [ $rc != 1 ] || [ -s "$dir/out" ] || [ "$got" != "$want" ]; then
  fail "wrong password: exit $rc"; cat "$dir/out" "$dir/err"
else
  echo "ok: wrong password"
fi

[ $failures = 0 ] && echo "all pelvar-check checks passed"
exit $((failures > 0))
