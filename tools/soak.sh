#!/bin/sh
# Soak run, not part of the test suite: the manager on a private Xvfb maps
# and releases 10,000 windows of every kind while tags and layouts change,
# and its resident memory and open descriptors are compared between the
# start (after a warm-up that fills the one-time caches) and the end.
#
#     tools/soak.sh [windows] [build-dir]
#
# Target: at most 64 kB more resident memory and not one descriptor more.
# Exit status 0 when the target is met, 1 when not, 2 when the run failed.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/tools/xvfb.sh"
windows=${1:-10000}
build=${2:-$here/build-soak}
warmup=${ZQ_SOAK_WARMUP:-600}
limitkb=64

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_SANITIZE=OFF \
    -DZQ_TESTS=ON -DZQ_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zolt-quov zqhelper-soak_client >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zq-soak-XXXXXX")
xvfb=
manager=
cleanup() {
    for p in $manager $xvfb; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

startxvfb "$tmp" 1024x768x24
fakeautostart "$tmp"

PATH="$tmp/bin:$PATH" LC_ALL=C.UTF-8 "$build/zolt-quov" 2>"$tmp/manager.err" &
manager=$!

if ! "$build/tests/zqhelper-soak_client" --windows "$windows" --warmup "$warmup" \
    --pid "$manager" --keep 10 --quit >"$tmp/client.out"; then
    cat "$tmp/client.out" "$tmp/manager.err" >&2
    echo "soak: the run failed" >&2
    exit 2
fi
status=0
wait "$manager" || status=$?
manager=
cat "$tmp/client.out"
if [ -s "$tmp/manager.err" ]; then
    echo "manager's standard error:"
    cat "$tmp/manager.err"
fi
echo "manager exit status $status"
[ "$status" -eq 0 ] || exit 2

growth=$(sed -n 's/^growth \(-*[0-9]*\) kB, \(-*[0-9]*\) descriptors$/\1/p' "$tmp/client.out")
fds=$(sed -n 's/^growth \(-*[0-9]*\) kB, \(-*[0-9]*\) descriptors$/\2/p' "$tmp/client.out")
echo "machine: $(nproc) cores, $(date -u +%Y-%m-%d)"
if [ "$growth" -le "$limitkb" ] && [ "$fds" -le 0 ]; then
    echo "soak: within target (growth ${growth} kB <= ${limitkb} kB, ${fds} descriptors)"
else
    echo "soak: OVER target (growth ${growth} kB, ${fds} descriptors)"
    exit 1
fi
