#!/usr/bin/env bash
# The real program under an X server with a window manager (jwm, if installed),
# driven by xdotool as a user would, in a locale that is not Japanese: Return
# on the focused Calculate button, File > Save As through the Japanese dialog,
# File > Open of a typed full path, typing and Ctrl+C right after it, Save As
# again over the offered name, Save As onto a read-only file, a second window,
# File > Exit.  Checks the saved bytes, the window icon, where the windows
# open and the exit statuses.
# Every step waits for the condition it needs (a window shown or gone, the
# input focus, a file written), never for a fixed time, so that a busy machine
# only makes it slower; `patience` bounds each wait so that a fault ends the run.
# Usage (inside an X server, e.g. under with_xvfb.sh): end_to_end.sh PATH/TO/valdenta
set -euo pipefail
program=$(realpath "$1")
patience=120  # seconds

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
# until WHAT COMMAND...: runs the command until it succeeds, or fails the run.
until_true() {
  local what=$1 start=$SECONDS
  shift
  until "$@"; do
    ((SECONDS - start < patience)) || fail "waited ${patience}s for $what"
    sleep 0.05
  done
}
# The visible windows of that title, one per line.
windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
window_count_is() { [[ $(windows "$1" | grep -c .) == "$2" ]]; }
window() {
  until_true "a window \"$1\"" window_count_is_not_zero "$1"
  windows "$1" | head -n 1
}
window_count_is_not_zero() { ! window_count_is "$1" 0; }
line() { sed -n "$2p" "$1" | iconv -f CP932 -t UTF-8 | tr -d '\r'; }
# The top left corner of a window's client area on the screen.
corner() { xwininfo -id "$1" | awk '/Absolute upper-left [XY]/ {printf "%s ", $NF}'; }
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wm_manages() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }

if command -v jwm >/dev/null; then
  jwm >/dev/null 2>&1 &
  wm=$!
  until_true "the window manager" wm_ready
fi
# Gives the window the keys: with a window manager, the window takes the
# focus itself when the manager asks it to, after --sync has returned.
focus() {
  if [[ -n $wm ]]; then xdotool windowactivate --sync "$1"; else xdotool windowfocus --sync "$1"; fi
  until_true "the focus on window $1" has_focus "$1"
}
# Waits for a window of that title, gives it the keys and types into it.
type_into_dialog() {
  local dialog
  dialog=$(window "$1")
  focus "$dialog"
  xdotool type "$2"
  xdotool key Return
}

LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb "$program" &
pid=$!
main=$(window '^Valdenta$')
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

xdotool key alt+f a
type_into_dialog '^名前を付けて保存$' e2e
until_true "e2e.csv to be written" test -s e2e.csv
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
until_true "the Open dialog to close" window_count_is '^開く$' 0
focus "$main"
xdotool key Tab Tab Tab
xdotool type 20
xdotool key ctrl+c

# Save As offers the last name selected: typing replaces it.
xdotool key alt+f a
type_into_dialog '^名前を付けて保存$' e3
until_true "e3.csv to be written (files: $(ls))" test -s e3.csv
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
dialog=$(window '^名前を付けて保存$')
type_into_dialog '^名前を付けて保存$' e3
# The refusal (or a question) is a second window of the dialog's title.
until_true "the refusal of the read-only file" window_count_is '^名前を付けて保存$' 2
focus "$(windows '^名前を付けて保存$' | grep -vx "$dialog")"
xdotool key alt+y
xdotool key Return  # closes the refusal
until_true "the refusal to close" window_count_is '^名前を付けて保存$' 1
focus "$dialog"
xdotool key Escape  # and then the dialog
until_true "the Save As dialog to close" window_count_is '^名前を付けて保存$' 0
[[ $(md5sum < e3.csv) == "$before" ]] || fail "the read-only file was replaced"

# A second window does not open exactly over the first.
LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb "$program" &
second=$!
other_window() { windows '^Valdenta$' | grep -vx "$main" | head -n 1; }
has_other_window() { [[ -n $(other_window) ]]; }
until_true "the second window" has_other_window
other=$(other_window)
# Placed once the window manager has framed it.
[[ -z $wm ]] || until_true "the second window to be framed" wm_manages "$other"
[[ $(corner "$other") != "$(corner "$main")" ]] || fail "the second window covers the first exactly"

for w in "$other" "$main"; do
  focus "$w"
  xdotool key alt+f x
done
for p in "$second" "$pid"; do
  timeout "$patience" tail --pid="$p" -f /dev/null || fail "File > Exit did not end the program"
  status=0
  wait "$p" || status=$?
  [[ $status == 0 ]] || fail "exit status $status"
done
second="" pid=""
echo "end-to-end: Japanese dialogs, Return, Open and Save As, read-only refusal, two windows, exit"
