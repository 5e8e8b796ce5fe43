#!/usr/bin/env bash
# Builds the project twice, normally (build/) and with the address and
# undefined-behaviour sanitizers (build-asan/), and runs the whole test suite
# in both. Fails when either build or either run fails.
set -uo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh || exit 1
# Every tool the tests use is installed now: a missing one fails its test.
export ZQ_SET_UP=1
jobs=$(nproc)
failed=0
summaries=()
passed=0
failures=0

runsuite() { # name, build folder, cmake options...
    local name=$1 dir=$2
    shift 2
    echo "== $name: configuring and building in $dir/"
    if ! cmake -B "$dir" -S . "$@" >/dev/null || ! cmake --build "$dir" -j "$jobs"; then
        echo "== $name: the build failed"
        summaries+=("$name: the build failed")
        failed=1
        return
    fi
    echo "== $name: running the tests"
    local log="$dir/ctest.log"
    (cd "$dir" && ctest --output-on-failure -j "$jobs") 2>&1 | tee "$log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
    if [ -z "$line" ]; then
        summaries+=("$name: ctest printed no summary")
        failed=1
        return
    fi
    summaries+=("$name:" "$line")
    local total bad
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failures=$((failures + bad))
}

runsuite "normal build" build -DZQ_SANITIZE=OFF -DZQ_TESTS=ON -DZQ_BENCH=ON
runsuite "sanitizer build" build-asan -DZQ_SANITIZE=ON -DZQ_TESTS=ON -DZQ_BENCH=ON

echo
printf '%s\n' "${summaries[@]}"
echo "total: $passed passed, $failures failed"
exit $failed
