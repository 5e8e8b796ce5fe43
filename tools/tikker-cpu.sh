#!/usr/bin/env bash
# Measures what tikker costs: the manager on a private Xvfb starts the
# fallback tikker of build/ (BUILD names another build folder), both run for
# SECONDS seconds (the first argument, default 60), and the CPU time each
# spent meanwhile is printed, from the scheduler's own count, with tikker's
# wake-ups. The manager's share is the bar repaint that every tick causes.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/xvfb.sh
. tools/stopall.bash
seconds=${1:-60}
build=${BUILD:-build}

cmake -B "$build" -S . >/dev/null
cmake --build "$build" -j "$(nproc)" --target zolt-quov tikker >/dev/null

startxvfb "$work" 1280x800x24
pids+=("$xvfb")
PATH="$PWD/$build/session:$PATH" "$build/zolt-quov" 2>"$work/wm.err" &
wm=$!
pids+=("$wm")
waituntil '[ -n "$(pgrep -P "$wm" -x tikker)" ]'
tikker=$(pgrep -P "$wm" -x tikker)
# Past start-up, so that only the steady state counts.
waituntil 'xprop -root WM_NAME 2>/dev/null | grep -q "[0-9]:[0-9]*:[0-9]"'

cpu() { # nanoseconds on the CPU so far
    read -r ns _ <"/proc/$1/schedstat"
    echo "$ns"
}
wakeups() {
    awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"
}
t0=$(cpu "$tikker") w0=$(cpu "$wm") s0=$(wakeups "$tikker")
sleep "$seconds"
t1=$(cpu "$tikker") w1=$(cpu "$wm") s1=$(wakeups "$tikker")

awk -v t=$((t1 - t0)) -v w=$((w1 - w0)) -v s=$((s1 - s0)) -v n="$seconds" 'BEGIN {
    printf "over %d s: tikker %.3f ms of CPU (%.4f%% of one core, %d wake-ups)\n", n, t / 1e6, t / 1e7 / n, s
    printf "over %d s: the manager %.3f ms of CPU (%.4f%% of one core), repainting for each tick\n", n, w / 1e6, w / 1e7 / n
}'
