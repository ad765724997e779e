#!/bin/bash
# Runs the offline test in a network namespace of its own (only loopback, up)
# and a mount namespace whose /etc/hosts names the test server 127.0.0.1.
#   offline_netns.sh PATH-OF-app_offline_test
set -eu
hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
printf '127.0.0.1 localhost\n127.0.0.1 pelvar-server.test\n::1 localhost6\n' >"$hosts"
unshare -n true 2>/dev/null || { echo "FAIL: no network namespace (unshare -n needs root)"; exit 1; }
exec unshare -n -m bash -c 'ip link set lo up && mount --bind "$1" /etc/hosts && exec "$2"' offline "$hosts" "$1"
