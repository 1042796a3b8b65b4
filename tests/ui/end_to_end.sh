#!/usr/bin/env bash
# The real program under an X server with a window manager (jwm, if installed),
# driven by xdotool as a user would, in a locale that is not Japanese: Return
# on the focused Calculate button, File > Save As through the Japanese dialog,
# File > Open of a typed full path, typing and Ctrl+C right after it, Save As
# again over the offered name, Save As onto a read-only file, a second window,
# File > Exit.  Checks the saved bytes, the window icon, where the windows
# open and the exit statuses.
# Usage (inside an X server, e.g. under xvfb-run): end_to_end.sh PATH/TO/valdenta
set -euo pipefail
program=$(realpath "$1")

for tool in xdotool xprop xwininfo; do
  command -v $tool >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
[[ -n ${DISPLAY:-} ]] || { echo "no X display: skipped"; exit 77; }

work=$(mktemp -d)
pid="" second="" wm=""
cleanup() {
  for p in $second $pid $wm; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"  # the file dialogs start in the current folder

fail() { echo "FAIL: $*" >&2; exit 1; }
window() { timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1; }
wait_for_file() { for _ in $(seq 150); do [[ -s $1 ]] && return 0; sleep 0.1; done; return 1; }
line() { sed -n "$2p" "$1" | iconv -f CP932 -t UTF-8 | tr -d '\r'; }
# The top left corner of a window's client area on the screen.
corner() { xwininfo -id "$1" | awk '/Absolute upper-left [XY]/ {printf "%s ", $NF}'; }

if command -v jwm >/dev/null; then
  jwm >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi
focus() {
  if [[ -n $wm ]]; then xdotool windowactivate --sync "$1"; else xdotool windowfocus --sync "$1"; fi
  sleep 0.3
}
# Waits for a window of that title, gives it the keys and types into it.
type_into_dialog() {
  local dialog
  dialog=$(window "$1") || fail "no window \"$1\""
  focus "$dialog"
  xdotool type "$2"
  xdotool key Return
}

LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb "$program" &
pid=$!
main=$(window '^Valdenta$') || fail "main window did not appear"
focus "$main"
[[ $(xprop -id "$main" _NET_WM_ICON) == *'Icon ('* ]] || fail "the window has no icon"

# The focus starts on the Calculate button; three Tabs reach the air
# temperature field, which Tab enters with its text selected.  Four Shift+Tabs
# go back to the button, and Return presses it.
xdotool key Tab Tab Tab
xdotool type 18
xdotool key Tab
xdotool type 55
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab Return
sleep 0.2

xdotool key alt+f a
type_into_dialog '^名前を付けて保存$' e2e
wait_for_file e2e.csv || fail "e2e.csv was not written"
expected_head=$(printf '気温,(℃),18.000000\r\n相対湿度,(%%),55.000000\r\n' | iconv -f UTF-8 -t CP932 | od -An -tx1)
actual_head=$(head -n 2 e2e.csv | od -An -tx1)
[[ $actual_head == "$expected_head" ]] || fail "first two lines differ: $actual_head"
[[ $(wc -l < e2e.csv) == 22 ]] || fail "the file does not have 22 lines"
surface=$(line e2e.csv 10)
[[ $surface == 地表面温度,\(℃\),* && $surface != *,0.000000 ]] ||
  fail "Return on Calculate did not calculate before saving: $surface"

# Open a typed full path; the name completer's popup must not stay behind and
# take the next keys.
focus "$main"
xdotool key alt+f o
type_into_dialog '^開く$' "$work/e2e.csv"
sleep 0.5
focus "$main"
xdotool key Tab Tab Tab
xdotool type 20
xdotool key ctrl+c
sleep 0.2

# Save As offers the last name selected: typing replaces it.
xdotool key alt+f a
type_into_dialog '^名前を付けて保存$' e3
wait_for_file e3.csv || fail "e3.csv was not written (files: $(ls))"
[[ $(line e3.csv 1) == 気温,\(℃\),20.000000 ]] || fail "typing after Open was lost: $(line e3.csv 1)"
[[ $(line e3.csv 10) != "$surface" ]] || fail "Ctrl+C after Open did not calculate"
[[ $(ls) == $'e2e.csv\ne3.csv' ]] || fail "unexpected files: $(ls)"

# A read-only file is refused before the question whether to replace it:
# Alt+Y, Yes to that question, must find no question to answer.  (Root could
# write the file, so a Yes would replace it with the changed temperature.)
chmod 444 e3.csv
before=$(md5sum < e3.csv)
focus "$main"
xdotool key Tab Tab Tab
xdotool type 21
xdotool key alt+f a
type_into_dialog '^名前を付けて保存$' e3
sleep 0.5
xdotool key alt+y
sleep 0.5
xdotool key Return  # closes the refusal
sleep 0.3
xdotool key Escape  # and then the dialog
sleep 0.5
[[ $(md5sum < e3.csv) == "$before" ]] || fail "the read-only file was replaced"

# A second window does not open exactly over the first.
LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb "$program" &
second=$!
other=""
for _ in $(seq 100); do
  other=$(xdotool search --onlyvisible --name '^Valdenta$' | grep -vx "$main" | head -n 1 || true)
  [[ -n $other ]] && break
  sleep 0.1
done
[[ -n $other ]] || fail "the second window did not appear"
sleep 0.5
[[ $(corner "$other") != "$(corner "$main")" ]] || fail "the second window covers the first exactly"

for w in "$other" "$main"; do
  focus "$w"
  xdotool key alt+f x
done
for p in "$second" "$pid"; do
  timeout 20 tail --pid="$p" -f /dev/null || fail "File > Exit did not end the program"
  status=0
  wait "$p" || status=$?
  [[ $status == 0 ]] || fail "exit status $status"
done
second="" pid=""
echo "end-to-end: Japanese dialogs, Return, Open and Save As, read-only refusal, two windows, exit"
