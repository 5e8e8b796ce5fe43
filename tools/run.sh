#!/usr/bin/env bash
# Builds the manager and shows it at work with an xterm and an xclock:
#   - with a usable $DISPLAY, in a Xephyr window on it, until you quit it
#     (Super+Shift+e inside the window) or close the window;
#   - without one, headless under Xvfb: it takes a screenshot to the file
#     named by the first argument (default out/zolt-quov.png) and quits.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools/setup.sh
cmake -B build -S . >/dev/null
cmake --build build -j "$(nproc)" --target zolt-quov
wm=$root/build/zolt-quov

. "$root/tools/stopall.bash"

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

# Waits up to ten seconds for a shell condition.
waituntil() {
    local i
    for i in $(seq 100); do
        if eval "$1"; then return 0; fi
        sleep 0.1
    done
    echo "run: gave up waiting for: $1" >&2
    return 1
}

# The manager starts "tikker" from PATH at start-up; this one writes a status text.
mkdir "$work/bin"
cat >"$work/bin/tikker" <<'TIKKER'
#!/bin/sh
exec xsetroot -name "zolt-quov demo"
TIKKER
chmod +x "$work/bin/tikker"
export PATH="$work/bin:$PATH"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    nested=1
    startserver "$work/xephyr.log" Xephyr -resizeable -no-host-grab -screen 1280x800
else
    nested=0
    startserver "$work/xvfb.log" Xvfb -noreset -screen 0 1280x800x24
fi
echo "run: the manager runs on $DISPLAY"

"$wm" 2>"$work/zolt-quov.err" &
wmpid=$!
waituntil 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
xterm >"$work/xterm.log" 2>&1 &
pids+=($!)
xclock >"$work/xclock.log" 2>&1 &
pids+=($!)
waituntil '[ "$(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o 0x | wc -l)" -ge 2 ]'

if [ "$nested" -eq 1 ]; then
    echo "run: quit with Super+Shift+e inside the Xephyr window, or close the window"
    status=0
    wait "$wmpid" || status=$?
else
    shot=${1:-$root/out/zolt-quov.png}
    mkdir -p "$(dirname "$shot")"
    # Let the clients draw themselves before the picture is taken.
    waituntil 'import -window root "$shot" 2>/dev/null'
    echo "run: screenshot in $shot"
    xdotool key super+shift+e
    status=0
    wait "$wmpid" || status=$?
fi
cat "$work/zolt-quov.err" >&2
echo "run: the manager ended with status $status"
exit "$status"
