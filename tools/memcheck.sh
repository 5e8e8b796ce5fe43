#!/bin/sh
# Valgrind's memcheck over a whole run of the manager on a private Xvfb:
# windows that exist before it starts are adopted, a few hundred windows of
# every kind are managed and released while tags, layouts and commands
# change, and the manager is quit with Mod4+Shift+e with windows still open.
#
#     tools/memcheck.sh [windows] [build-dir]
#
# Passes (exit status 0) when nothing is "definitely lost" or "indirectly
# lost" and memcheck reports no error. One-time allocations of the X
# libraries are suppressed by tools/valgrind.supp, each entry with its
# reason. The full report stays in the file named at the end.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/tools/xvfb.sh"
windows=${1:-300}
build=${2:-$here/build-memcheck}
adopt=24

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_SANITIZE=OFF \
    -DZQ_TESTS=ON -DZQ_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zolt-quov zqhelper-soak_client >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zq-memcheck-XXXXXX")
report=${ZQ_MEMCHECK_LOG:-$tmp/memcheck.log}
xvfb=
client=
manager=
cleanup() {
    for p in $manager $client $xvfb; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

mkfifo "$tmp/client"
startxvfb "$tmp" 1024x768x24
fakeautostart "$tmp"

# The client first: its first windows are there before the manager.
"$build/tests/zqhelper-soak_client" --adopt "$adopt" --windows "$windows" --keep 10 --quit \
    >"$tmp/client" 2>"$tmp/client.err" &
client=$!
exec 4<"$tmp/client"
read -r ready <&4
[ "$ready" = ready ] || { echo "memcheck: the client did not start" >&2; exit 2; }

PATH="$tmp/bin:$PATH" LC_ALL=C.UTF-8 valgrind --tool=memcheck --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --track-origins=yes --num-callers=40 --suppressions="$here/tools/valgrind.supp" \
    --gen-suppressions=all --log-file="$report" \
    "$build/zolt-quov" 2>"$tmp/manager.err" &
manager=$!

cat <&4 >"$tmp/client.out"
clientstatus=0
wait "$client" || clientstatus=$?
client=
status=0
wait "$manager" || status=$?
manager=

cat "$tmp/client.out"
[ -s "$tmp/client.err" ] && cat "$tmp/client.err"
grep -E "definitely lost|indirectly lost|possibly lost|still reachable|suppressed|ERROR SUMMARY" \
    "$report" | sed 's/^==[0-9]*== *//'
echo "manager exit status $status, client exit status $clientstatus"
echo "machine: $(nproc) cores, $(date -u +%Y-%m-%d); full report: $report"

lost() {
    sed -n "s/^==[0-9]*== *$1: \([0-9,]*\) bytes.*/\1/p" "$report" | tr -d ,
}
definite=$(lost "definitely lost")
indirect=$(lost "indirectly lost")
errors=$(sed -n 's/^==[0-9]*== ERROR SUMMARY: \([0-9,]*\) errors.*/\1/p' "$report" | tr -d ,)
if [ "$status" -ne 0 ] || [ "$clientstatus" -ne 0 ]; then
    echo "memcheck: the run failed"
    exit 2
fi
if [ "${definite:-0}" -eq 0 ] && [ "${indirect:-0}" -eq 0 ] && [ "${errors:-0}" -eq 0 ]; then
    echo "memcheck: clean"
else
    echo "memcheck: NOT clean (definitely ${definite:-0}, indirectly ${indirect:-0} bytes, ${errors:-0} errors)"
    exit 1
fi
