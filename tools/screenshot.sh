#!/usr/bin/env bash
# Takes the README's screenshot: the manager on a private 1280x800 Xvfb with
# three tiled windows (an xterm as master, an xclock and an xeyes in the
# stack), a fourth window waiting on tag 2 and a status text, written to
# docs/screenshot.png (or the file named by the first argument). The manager
# is then told to quit and must end cleanly.
#
# Uses build/zolt-quov, building it first when it is missing; BUILD names
# another build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/xvfb.sh
out=${1:-docs/screenshot.png}
build=${BUILD:-build}

if [ ! -x "$build/zolt-quov" ]; then
    cmake -B "$build" -S . >/dev/null
    cmake --build "$build" -j "$(nproc)" --target zolt-quov
fi
wm=$PWD/$build/zolt-quov

for tool in Xvfb xterm xclock xeyes xdotool xprop xsetroot import; do
    command -v "$tool" >/dev/null || {
        echo "screenshot: $tool is missing" >&2
        exit 1
    }
done

. tools/stopall.bash

startxvfb "$work" 1280x800x24
pids+=("$xvfb")
fakeautostart "$work"

PATH="$work/bin:$PATH" "$wm" 2>"$work/wm.err" &
wmpid=$!
pids+=($wmpid)
waituntil 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
xsetroot -name "demo status"

clients() {
    { xprop -root _NET_CLIENT_LIST 2>/dev/null || true; } | { grep -o '0x[0-9a-f]*' || true; } | wc -l
}
# Starts a client and waits until the manager has taken it on.
open() {
    local n
    n=$(clients)
    "$@" >>"$work/clients.log" 2>&1 &
    pids+=($!)
    waituntil "[ \$(clients) -gt $n ]"
}

open xterm -T "xterm on tag 2" -geometry 80x24
xdotool key super+shift+2
open xeyes
open xclock -update 1
title="xterm: a terminal"
cat >"$work/demo" <<'DEMO'
#!/bin/sh
run() {
    printf '$ %s\n' "$1"
    sh -c "$1"
}
run 'xdpyinfo | grep dimensions'
run 'xprop -root WM_NAME'
run 'xprop -root _NET_SUPPORTING_WM_CHECK'
run 'xprop -id $(xprop -root _NET_SUPPORTING_WM_CHECK | cut -d" " -f5) _NET_WM_NAME'
run 'xprop -root _NET_CLIENT_LIST'
DEMO
printf "printf '%%s' '%s'\nexec sleep 3600\n" "$(titleprompt "$title")" >>"$work/demo"
chmod +x "$work/demo"
open xterm -T "xterm: starting" -fa "DejaVu Sans Mono" -fs 10 -e "$work/demo"
waitfortitle "$title"

mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "screenshot: wrote $out"

xdotool key super+shift+e
for i in $(seq 100); do
    kill -0 "$wmpid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$wmpid" 2>/dev/null; then
    echo "screenshot: the manager did not quit" >&2
    kill "$wmpid"
    exit 1
fi
wait "$wmpid" || {
    echo "screenshot: the manager ended with status $?:" >&2
    cat "$work/wm.err" >&2
    exit 1
}
