#!/bin/bash
# sign_in_wine.sh PELVAR_CHECK_EXE CERTS TRUST-ROOT-EXE: the sign-in journeys
# with the native servers and stand-in browser of the native build beside the
# POP3 test server that PELVAR_TEST_SERVER names (as scripts/test sets it).
set -u
[ -n "${PELVAR_TEST_SERVER:-}" ] || { echo "FAIL: PELVAR_TEST_SERVER is not set" >&2; exit 1; }
tools=$(cd "$(dirname "$PELVAR_TEST_SERVER")/.." && pwd)
exec "$(dirname "$0")/sign_in_journeys.sh" "$1" "$PELVAR_TEST_SERVER" "$tools/oauth-test-server/pelvar-test-oauthd" \
  "$tools/oauth-test-browser/pelvar-test-browser" "$2" "$3"
