#!/usr/bin/env bash
# Builds the manager and shows its session at work, as installed, with its
# fallbacks (tikker's clock, the Alt bindings), an xterm and an xclock:
#   - with a usable $DISPLAY, in a Xephyr window on it, until you quit it
#     (Super+Shift+e inside the window) or close the window;
#   - without one, headless under Xvfb: it takes a screenshot to the file
#     named by the first argument (default out/zolt-quov.png) and quits.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools/setup.sh
cmake -B build -S . >/dev/null
cmake --build build -j "$(nproc)" --target zolt-quov tikker

. "$root/tools/stopall.bash"
. "$root/tools/xvfb.sh"

# Installed into the work folder, with its record there too, so that the
# record of a real install from build/ stays as it is.
ZQ_INSTALL_RECORD=$work/installed-files.txt cmake --install build --prefix "$work/prefix" >/dev/null
session=$work/prefix/bin/zolt-quov-session

# Starts an X server (the command line after the first argument) and sets
# DISPLAY to it. -displayfd picks a free display number and tells it once the
# server accepts connections.
startserver() {
    local log=$1
    shift
    mkfifo "$work/displayfd"
    "$@" -displayfd 3 -nolisten tcp 3>"$work/displayfd" >"$log" 2>&1 &
    pids+=($!)
    local number
    if ! read -r -t 30 number <"$work/displayfd"; then
        echo "run: $1 did not start; its log:" >&2
        cat "$log" >&2
        exit 1
    fi
    rm -f "$work/displayfd"
    export DISPLAY=":$number"
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    nested=1
    # Ctrl+Shift grabs the keyboard, so that a desktop that catches the Super
    # key lets it through to the window.
    startserver "$work/xephyr.log" Xephyr -resizeable -screen 1280x800
else
    nested=0
    startserver "$work/xvfb.log" Xvfb -noreset -screen 0 1280x800x24
fi
echo "run: the manager runs on $DISPLAY"

"$session" 2>"$work/zolt-quov.err" &
wmpid=$!
waituntil 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
if [ "$nested" -eq 1 ]; then
    xterm >"$work/xterm.log" 2>&1 &
else
    # The picture waits for the shell's prompt, which names the window.
    title="xterm: sh"
    ENV='' PS1=$(titleprompt "$title") xterm -T xterm -e sh >"$work/xterm.log" 2>&1 &
fi
pids+=($!)
xclock >"$work/xclock.log" 2>&1 &
pids+=($!)
waituntil '[ "$(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o 0x | wc -l)" -ge 2 ]'

if [ "$nested" -eq 1 ]; then
    echo "run: inside the Xephyr window, Alt+Return opens a terminal and Alt+q the launcher"
    echo "run: press Ctrl+Shift there if your desktop catches the Super key; Ctrl+Shift again lets go"
    echo "run: quit with Super+Shift+e inside the Xephyr window, or close the window"
    status=0
    wait "$wmpid" || status=$?
else
    shot=${1:-$root/out/zolt-quov.png}
    mkdir -p "$(dirname "$shot")"
    waitfortitle "$title"
    import -window root "$shot"
    echo "run: screenshot in $shot"
    xdotool key super+shift+e
    status=0
    wait "$wmpid" || status=$?
fi
cat "$work/zolt-quov.err" >&2
echo "run: the manager ended with status $status"
exit "$status"
