#!/usr/bin/env bash
# End-to-end test of the Windows viewer in a real window: wine runs it on an Xvfb display, xdotool
# drives the mouse and keyboard, a small X client drops files with the XDND protocol, screenshots are
# checked pixel by pixel, and a small Windows probe reads the status bar, the address box and the
# clipboard's bytes.
#
# Usage: run_e2e.sh VuDudivizedu.exe SOURCE_DIR [SCREENSHOT_DIR]
# SCREENSHOT_DIR, when given, receives the window's screenshots (as used in docs/).
set -uo pipefail
# ImageMagick's own convert and import, ahead of any stand-in earlier on the PATH.
export PATH="/usr/bin:$PATH"

EXE=$(readlink -f "$1")
SRC=$(readlink -f "$2")
SHOTS=${3:-}
HERE="$SRC/tests/e2e"
FIXTURES="$SRC/tests/fixtures"
WORK=$(mktemp -d /tmp/vudu-e2e.XXXXXX)
PASSED=0
FAILED=0

for tool in Xvfb wine xdotool xclip convert import x86_64-w64-mingw32-g++ cc python3; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 2; }
done

# A display of our own.
DISPLAY_NUMBER=91
while [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] || [ -e "/tmp/.X$DISPLAY_NUMBER-lock" ]; do
    DISPLAY_NUMBER=$((DISPLAY_NUMBER + 1))
done
export DISPLAY=":$DISPLAY_NUMBER"
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
XVFB_PID=""
APP_PID=""

stop_process() {  # stop_process PID: TERM, then KILL if it is still there after five seconds
    local pid=$1 tries=0
    kill "$pid" 2>/dev/null || return 0
    while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

cleanup() {
    if [ -n "$APP_PID" ]; then stop_process "$APP_PID"; fi
    wineserver -k 2>/dev/null
    if [ -n "$XVFB_PID" ]; then stop_process "$XVFB_PID"; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

check() {  # check NAME COMMAND...: one test case
    local name=$1
    shift
    if "$@"; then
        echo "ok   $name"
        PASSED=$((PASSED + 1))
    else
        echo "FAIL $name"
        FAILED=$((FAILED + 1))
    fi
}

probe() { wine "$WORK/probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

wait_for() {  # wait_for SECONDS COMMAND...: polls until the command succeeds
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.3
    done
}

status_is() { [ "$(probe status)" = "$1" ]; }
window_up() { probe window >/dev/null; }
dialog_up() { wine "$WORK/probe.exe" wintitle "$1" 2>/dev/null; }
equals() {
    [ "$1" = "$2" ] && return 0
    echo "     expected: $2"
    echo "     got:      $1"
    return 1
}

probe_gives() {  # probe_gives QUERY EXPECTED: polls the probe for a few seconds until it answers EXPECTED
    local deadline=$((SECONDS + 8)) got
    while :; do
        got=$(probe "$1")
        [ "$got" = "$2" ] && return 0
        [ $SECONDS -ge $deadline ] && break
        sleep 0.5
    done
    equals "$got" "$2"
}

shot() {  # shot NAME: screenshot of the whole screen, and a copy of the window for the docs
    sleep 0.5
    import -window root "$WORK/$1.png"
    if [ -n "$SHOTS" ]; then
        mkdir -p "$SHOTS"
        convert "$WORK/$1.png" -crop "584x400+$WIN_X+$WIN_Y" +repage "$SHOTS/screenshot-$1.png"
    fi
}

screen() {  # screen SHOT CHECK ARGS...: pixel checks of a screenshot, taken again while the window catches up
    local attempt
    for attempt in 1 2 3 4; do
        python3 "$HERE/screen_check.py" "$WORK/$1.png" "$OX" "$OY" "$ROW_HEIGHT" "${@:2}" >"$WORK/check.log" && return 0
        sleep 1
        shot "$1"
    done
    cat "$WORK/check.log"
    return 1
}

client_click() {  # client_click X Y [BUTTON] [MODIFIER]: a click at client pixels
    local button=${3:-1} modifier=${4:-}
    xdotool mousemove $((OX + $1)) $((OY + $2))
    sleep 0.2
    [ -n "$modifier" ] && xdotool keydown "$modifier"
    xdotool click "$button"
    [ -n "$modifier" ] && xdotool keyup "$modifier"
    sleep 0.3
}

row_y() { echo $((5 + $1 * ROW_HEIGHT + ROW_HEIGHT / 2)); }  # middle of visible row N

expected_clipboard() {  # expected_clipboard LISTING ROWS...: hex of the rows' texts with CR LF
    python3 - "$@" <<'PY'
import sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.count("\t") >= 3]
text = "".join(rows[int(i)][1] + "\r\n" for i in sys.argv[2:])
print(text.encode().hex().upper())
PY
}

open_file() {  # open_file WINDOWS_PATH [KEYS]: through the real open-file dialog, opened by the button or KEYS
    if [ -n "${2:-}" ]; then
        xdotool key "$2"
    else
        read -r bx by bw bh <<<"$(probe control 1001)"
        xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
    fi
    wait_for 20 dialog_up Open || return 1
    sleep 0.5
    xdotool type --delay 15 "$1"
    xdotool key Return
    wait_for 20 status_is "--> 200 lines disassembled !"
}

context_menu() {  # context_menu ITEM_NUMBER [SHOT]: right click on row 1, choose the item by keyboard
    client_click 400 "$(row_y 1)" 3
    sleep 0.5
    [ -n "${2:-}" ] && shot "$2"
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
    sleep 0.5
}

echo "== starting Xvfb on $DISPLAY and a wine prefix in $WORK"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
sleep 1
# A prefix with wine's own fonts, so the dialog's metrics do not depend on the machine's fonts.
"$SRC/tools/wine-prefix.sh" >"$WORK/wineboot.log" 2>&1 || { cat "$WORK/wineboot.log"; exit 2; }
# One virtual desktop for every wine program here, so the probe sees the viewer's windows and
# the window gets its frame drawn without a window manager.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x520 /f >/dev/null 2>&1
x86_64-w64-mingw32-g++ -O1 -static -o "$WORK/probe.exe" "$HERE/probe.cpp" -lgdi32 || exit 2
cc -O1 -o "$WORK/xdnd_drop" "$HERE/xdnd_drop.c" -lX11 || exit 2
read -r ROW_HEIGHT AVERAGE_WIDTH <<<"$(probe font)"
echo "   listing font renders $ROW_HEIGHT pixels high, $AVERAGE_WIDTH wide on average"

echo "== start-up"
wine "$EXE" >"$WORK/app.log" 2>&1 &
APP_PID=$!
check "the window appears" wait_for 60 window_up
read -r OX OY WIN_X <<<"$(probe window)"
WIN_Y=50  # the dialog places itself at screen 400, 50
check "window placed at 400, 50" equals "$WIN_X" 400
check "ready text in the status bar" probe_gives status \
    "--> Ready to disassemble pallidorium thanks to Gravocore 2.1..."
shot startup
check "empty listing: pale green and white columns, grey separator at x 311" screen startup empty 311
read -r dx dy dw dh <<<"$(probe control 1000)"
xdotool mousemove $((dx + dw / 2)) $((dy + dh / 2)) click 1
sleep 0.5
check "Disassemble before a load leaves the ready text" probe_gives status \
    "--> Ready to disassemble pallidorium thanks to Gravocore 2.1..."

echo "== a PE32 file through the open-file dialog"
check "open obfuscated32.exe" open_file "Z:${FIXTURES//\//\\}\\obfuscated32.exe"
FIRST32=$(head -1 "$FIXTURES/obfuscated32.listing" | cut -f1)
check "entry point proposed with 8 digits" probe_gives address "${FIRST32: -8}"
shot pe32-listing
check "rows painted with their highlight colours" screen pe32-listing rows "$FIXTURES/obfuscated32.listing" 0

echo "== selection with clicks, Shift and Control"
client_click 400 "$(row_y 3)"
client_click 400 "$(row_y 7)" 1 shift
client_click 400 "$(row_y 5)" 1 ctrl
shot pe32-selection
check "rows 3, 4, 6 and 7 selected" screen pe32-selection rows "$FIXTURES/obfuscated32.listing" 0 3 4 6 7
client_click 400 3 1  # above the first row: outside the listing, nothing changes
shot pe32-selection-again
check "a click above the listing keeps the selection" \
    screen pe32-selection-again rows "$FIXTURES/obfuscated32.listing" 0 3 4 6 7

echo "== context menu"
context_menu 1 context-menu
check "Copy instructions puts the selected texts with CR LF on the clipboard" \
    probe_gives clipboard "$(expected_clipboard "$FIXTURES/obfuscated32.listing" 3 4 6 7)"
XCLIP_TEXT=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r')
EXPECTED_TEXT=$(for i in 3 4 6 7; do sed -n "$((i + 1))p" "$FIXTURES/obfuscated32.listing" | cut -f2; done)
check "the X clipboard carries the same lines" equals "$XCLIP_TEXT" "$EXPECTED_TEXT"
context_menu 2
check "Dump memory replaces the clipboard text" probe_gives clipboard \
    "$(printf 'Dump memory function is not implemented yet' | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"

echo "== scrolling"
read -r ARROW THUMB <<<"$(probe scrollmetrics)"
BAR_X=$((551 + 9))
TRACK_TOP=$((4 + ARROW))
TRACK_BOTTOM=$((4 + 316 - ARROW))
thumb_y() { echo $((TRACK_TOP + THUMB / 2 + (TRACK_BOTTOM - TRACK_TOP - THUMB) * $1 / 200)); }
client_click "$BAR_X" $((TRACK_BOTTOM + ARROW / 2))
check "one line down" probe_gives scrollpos 1
shot scrolled-one
check "rows move up by one" screen scrolled-one rows "$FIXTURES/obfuscated32.listing" 1 3 4 6 7
client_click "$BAR_X" $((TRACK_BOTTOM - 4))
check "one page down" probe_gives scrollpos 6
shot scrolled-page
check "rows move up by a page" screen scrolled-page rows "$FIXTURES/obfuscated32.listing" 6 6 7
xdotool mousemove $((OX + BAR_X)) $((OY + $(thumb_y 6)))
sleep 0.2
xdotool mousedown 1
for y in $(seq $(($(thumb_y 6) + 20)) 40 $((TRACK_BOTTOM + 30))); do
    xdotool mousemove $((OX + BAR_X)) $((OY + y))
    sleep 0.1
done
xdotool mouseup 1
sleep 0.5
check "the thumb dragged to the bottom shows row 200 at the top" probe_gives scrollpos 200
shot bottom
check "rows past 199 are empty" screen bottom empty 311

echo "== the column separator"
xdotool mousemove $((OX + 400)) $((OY + 150))
sleep 0.3
xdotool mousemove $((WIN_X + 191 + 120 + 2)) $((OY + 150))
sleep 0.5
shot separator-hot
check "the separator turns red under the mouse" screen separator-hot separator 311 255,0,0
xdotool mousedown 1
xdotool mousemove $((WIN_X + 191 + 60)) $((OY + 150))
sleep 0.3
xdotool mousemove $((WIN_X + 191 + 61)) $((OY + 150))
sleep 0.3
xdotool mouseup 1
xdotool mousemove $((OX + 100)) $((OY + 300))
sleep 0.5
shot separator-moved
check "the dragged separator stays where it was dropped, grey again" \
    screen separator-moved separator 252 170,170,170

echo "== a PE32+ file"
check "open obfuscated64.exe" open_file "Z:${FIXTURES//\//\\}\\obfuscated64.exe"
FIRST64=$(head -1 "$FIXTURES/obfuscated64.listing" | cut -f1)
check "entry point proposed with 16 digits" probe_gives address "$FIRST64"
check "a new walk scrolls back to the top" probe_gives scrollpos 0

echo "== walks from the address box"
read -r ax ay aw ah <<<"$(probe control 101)"
xdotool mousemove $((ax + aw / 2)) $((ay + ah / 2)) click 1
xdotool key End shift+Home
xdotool type "0x401000"
xdotool mousemove $((dx + dw / 2)) $((dy + dh / 2)) click 1
check "a text that is not hexadecimal asks for an address" \
    wait_for 10 status_is "--> Enter a Virtual Address please"
xdotool mousemove $((ax + aw / 2)) $((ay + ah / 2)) click 1
xdotool key End shift+Home
xdotool type "${FIRST64,,}"
xdotool mousemove $((dx + dw / 2)) $((dy + dh / 2)) click 1
check "lower-case digits walk again" wait_for 10 status_is "--> 200 lines disassembled !"
# Put the separator back where it starts, for a screenshot as the program first shows a listing.
xdotool mousemove $((WIN_X + 191 + 61 + 2)) $((OY + 150))
sleep 0.3
xdotool mousedown 1 mousemove $((WIN_X + 191 + 120)) $((OY + 150))
sleep 0.3
xdotool mouseup 1 mousemove $((OX + 100)) $((OY + 300))
client_click 400 "$(row_y 2)"
client_click 400 "$(row_y 4)" 1 shift
shot pe64-listing
check "PE32+ rows painted with their highlight colours" \
    screen pe64-listing rows "$FIXTURES/obfuscated64.listing" 0 2 3 4

echo "== closing while walks run"
xdotool mousemove $((dx + dw / 2)) $((dy + dh / 2)) click 1 click 1 click 1
probe close
exited() { ! kill -0 "$APP_PID" 2>/dev/null; }
check "the program exits after close" wait_for 20 exited
wait "$APP_PID"
check "exit code 0" equals "$?" 0
APP_PID=""

echo "== a file given on the command line"
WINDOWS_FIXTURES="Z:${FIXTURES//\//\\}"
wine "$EXE" "$WINDOWS_FIXTURES\\obfuscated32.exe" >"$WORK/app.log" 2>&1 &
APP_PID=$!
check "the window appears" wait_for 60 window_up
check "the file is walked at start-up" wait_for 20 status_is "--> 200 lines disassembled !"
check "from its entry point" probe_gives address "${FIRST32: -8}"
shot command-line
check "its rows painted" screen command-line rows "$FIXTURES/obfuscated32.listing" 0

echo "== keys in the listing"
listing_text() { sed -n "$(($1 + 1))p" "$FIXTURES/obfuscated32.listing" | cut -f2; }
CALL_ROW=3  # a call whose target lies in the image
CALL_TARGET=$(printf '%08X' "0x$(listing_text $CALL_ROW | sed -n 's/^call \([0-9A-F]*\)h$/\1/p')")
client_click 400 "$(row_y 2)"
xdotool key Up
shot key-up
check "Up selects the row before" screen key-up rows "$FIXTURES/obfuscated32.listing" 0 1
xdotool key Down Down
shot key-down
check "Down selects the row after" screen key-down rows "$FIXTURES/obfuscated32.listing" 0 $CALL_ROW
for step in "End 176" "Prior 153" "Home 0" "Next 23"; do
    set -- $step
    xdotool key "$1"
    check "$1 scrolls to row $2" probe_gives scrollpos "$2"
done
xdotool key ctrl+a ctrl+c
check "Ctrl+A and Ctrl+C copy all 200 rows" \
    probe_gives clipboard "$(expected_clipboard "$FIXTURES/obfuscated32.listing" $(seq 0 199))"
client_click 400 "$(row_y 0)" 1 ctrl  # Control-click row 23 off and back on: the anchor is row 23
client_click 400 "$(row_y 0)" 1 ctrl
xdotool key Up Up
check "Up scrolls to keep the selected row in view" probe_gives scrollpos 21
xdotool key Home
client_click 400 "$(row_y 0)"
xdotool key Down Down Down
shot key-down-again
check "the selection moves on from a clicked row" \
    screen key-down-again rows "$FIXTURES/obfuscated32.listing" 0 $CALL_ROW

echo "== follow, back and forward"
xdotool key Next Return
check "Enter in the listing follows the selected call" probe_gives address "$CALL_TARGET"
check "the followed walk lists its rows" wait_for 10 status_is "--> 200 lines disassembled !"
check "and starts at the top" probe_gives scrollpos 0
xdotool key alt+Left
check "Alt+Left goes back and names the address" probe_gives status "--> Back to ${FIRST32: -8}"
check "the address box shows it" probe_gives address "${FIRST32: -8}"
check "the scroll position is restored" probe_gives scrollpos 23
xdotool key alt+Right
check "Alt+Right goes forward" probe_gives status "--> Forward to $CALL_TARGET"
xdotool key BackSpace
check "Backspace goes back" probe_gives status "--> Back to ${FIRST32: -8}"
xdotool key Home
shot back
check "the selection is restored" screen back rows "$FIXTURES/obfuscated32.listing" 0 $CALL_ROW
xdotool mousemove $((OX + 400)) $((OY + $(row_y $CALL_ROW))) click --repeat 2 --delay 80 1
check "a double-click on a call row follows it" probe_gives address "$CALL_TARGET"
xdotool key alt+Left
check "and back again" probe_gives address "${FIRST32: -8}"

echo "== the context menu's walks"
context_menu_on() {  # context_menu_on ROW ITEM_NUMBER: right click on ROW, choose the item by keyboard
    client_click 400 "$(row_y "$1")" 3
    sleep 0.5
    for _ in $(seq "$2"); do xdotool key Down; done
    xdotool key Return
    sleep 0.5
}
context_menu_on 0 3
check "Walk from target is greyed on a row without a target" probe_gives address "${FIRST32: -8}"
context_menu_on 5 4
check "Walk from this row walks from the row's address" \
    probe_gives address "$(sed -n 6p "$FIXTURES/obfuscated32.listing" | cut -f1)"
xdotool key alt+Left
context_menu_on $CALL_ROW 3
check "Walk from target walks from the call's target" probe_gives address "$CALL_TARGET"

echo "== the address box keeps its editing keys"
xdotool key ctrl+g BackSpace
check "Ctrl+G selects the address text, Backspace there deletes it" probe_gives address ""
check "and does not go back" probe_gives status "--> 200 lines disassembled !"

echo "== a file dropped on the window, and a new file clears the history"
check "obfuscated64.exe dropped on the listing" \
    "$WORK/xdnd_drop" $((OX + 400)) $((OY + 100)) "$FIXTURES/obfuscated64.exe"
check "is walked from its entry point" probe_gives address "$FIRST64"
check "to its end" wait_for 10 status_is "--> 200 lines disassembled !"
client_click 400 "$(row_y 1)"
xdotool key alt+Left BackSpace
sleep 1
check "nothing to go back to" equals "$(probe status)/$(probe address)" "--> 200 lines disassembled !/$FIRST64"
check "Ctrl+O opens a file" open_file "$WINDOWS_FIXTURES\\symbols32.exe" ctrl+o
check "walked from its entry point" probe_gives address 00401000

echo "== names of the selected row from the export and import tables"
client_click 400 "$(row_y 0)"
check "an export's row calling through an import slot shows both names" \
    probe_gives status "--> 00401000 start, refers to KERNEL32.dll!ExitProcess"
shot names
xdotool key Down
check "a call of an export names it" probe_gives status "--> 00401006 refers to helper"
xdotool key Down
check "a row without names shows the last message again" probe_gives status "--> 200 lines disassembled !"
client_click 400 "$(row_y 5)"
check "a read of an import slot by ordinal names it" \
    probe_gives status "--> 00401010 helper, refers to KERNEL32.dll!#7"

echo "== the modern instruction set"
row_copied() {  # row_copied ROW TEXT: Ctrl+C on ROW copies TEXT, polled while a walk may still run
    local expected deadline=$((SECONDS + 8)) got
    expected=$(printf '%s\r\n' "$2" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
    while :; do
        client_click 400 "$(row_y "$1")"
        xdotool key ctrl+c
        got=$(probe clipboard)
        [ "$got" = "$expected" ] && return 0
        [ $SECONDS -ge $deadline ] && break
        sleep 0.5
    done
    equals "$got" "$expected"
}
# Row 1 calls helper: every item of its menu is enabled, so the sixth is the last one.
context_menu_on 1 5
check "References to this row analyses the image and says what it found" \
    probe_gives status "--> No references to 00401006"
check "classic texts first: ret with its blank" row_copied 2 "ret "
context_menu_on 1 6
check "Modern instruction set walks the listing again at once: ret without it" row_copied 2 "ret"
check "from the same address" probe_gives address 00401000
context_menu_on 1 3
check "and stays on for the next walks" row_copied 1 "ret"
xdotool key alt+Left
check "and for the walks of the history" row_copied 2 "ret"
context_menu_on 1 6
check "chosen again, it turns back to the classic texts" row_copied 2 "ret "

probe close
check "the program exits after close" wait_for 20 exited
APP_PID=""

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
