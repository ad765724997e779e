#!/bin/bash
# Runs a command with a hosts file of the test's own as its /etc/hosts, in a
# private mount namespace (needs root): names that resolve to loopback
# addresses without the machine's hosts file or a name server.
#   with_hosts.sh HOSTS-FILE COMMAND...
set -eu
hosts=$1; shift
exec unshare -m bash -c 'mount --bind "$1" /etc/hosts && shift && exec "$@"' with_hosts "$hosts" "$@"
