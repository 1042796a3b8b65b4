#!/usr/bin/env bash
# The real program on the X11 platform without a display to connect to: one
# line in Japanese and English on standard error, nothing on standard output,
# exit status 1 (Qt by itself prints a page of advice and aborts).
# Usage: no_display.sh PATH/TO/valdenta
set -uo pipefail
program=$1
expected='valdenta: ディスプレイに接続できません。DISPLAY を確認してください / cannot connect to a display; check DISPLAY'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# check WHAT [VAR=VALUE...]: runs the program with those variables added.
check() {
  local what=$1 status=0
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$@" "$program" >"$work/out" 2>"$work/err" ||
    status=$?
  if [[ $status != 1 || $(<"$work/err") != "$expected" || -s $work/out ]]; then
    echo "FAIL ($what): exit status $status; standard error:"
    cat "$work/err"
    echo "standard output:"
    cat "$work/out"
    failed=1
  fi
}

check "DISPLAY not set"
check "a display that does not exist" DISPLAY=:4711
exit $failed
