#!/usr/bin/env bash
# Runs a command under a virtual X server of its own, with DISPLAY and
# XAUTHORITY set, and returns its exit status.  The server picks a free
# display number itself (-displayfd) and tells it once it accepts clients:
# `xvfb-run -a` guesses the number from the lock files in /tmp, so two runs
# started together (two tests, or a test beside another X server) can both
# take the same display and one then runs against the other's server.
# Usage: with_xvfb.sh "SERVER ARGS" COMMAND [ARG...]
set -euo pipefail
server_args=$1
shift
command -v Xvfb >/dev/null && command -v xauth >/dev/null || {
  echo "Xvfb or xauth is not installed: skipped"
  exit 77
}

dir=$(mktemp -d)
server=""
cleanup() {
  if [[ -n $server ]]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

# The server takes every cookie of its file whatever display the entry names;
# clients look theirs up by display, so the entry is added again for the
# number the server chose.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
touch "$dir/server" "$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie"
mkfifo "$dir/number"
# shellcheck disable=SC2086  # the server arguments are words
Xvfb -displayfd 3 -nolisten tcp -auth "$dir/server" $server_args 3>"$dir/number" \
  >"$dir/log" 2>&1 &
server=$!
read -r number <"$dir/number" || true
if [[ -z ${number:-} ]]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
export DISPLAY=:$number XAUTHORITY=$dir/client
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
status=0
"$@" || status=$?
exit $status
