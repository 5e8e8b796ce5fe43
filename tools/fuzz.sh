#!/usr/bin/env bash
# The protocol fuzzer on demand, not part of the test suite: seed after seed
# on several cores for a while, each seed on a private server with a fresh
# manager, then a summary of seeds, batches, operations and findings by kind.
# The report of every finding (its seed, the operations since the last good
# batch and the command that replays it) stays in the output folder.
#
#     tools/fuzz.sh [--seconds N] [--jobs N] [--seeds FIRST[-LAST]]
#                   [--batches N] [--screens 1|2|mixed] [--mix MIX]
#                   [--asan] [--build DIR] [--out DIR]
#     tools/fuzz.sh --replay SEED:OPERATIONS [--screens 1|2] [--mix MIX]
#                   [--batch N] [--start-ops N] [--asan] [--build DIR]
#
# The settings default to ZQ_FUZZ_SECONDS (600), ZQ_FUZZ_JOBS (the number of
# cores), ZQ_FUZZ_SEEDS (1, with no end), ZQ_FUZZ_BATCHES (30),
# ZQ_FUZZ_SCREENS (mixed: every fourth seed on two monitors) and ZQ_FUZZ_MIX
# (every kind at its default weight; `zq-fuzz --kinds` lists them).
# --asan builds and runs the sanitizer build. A seed that has not ended
# after ZQ_FUZZ_SEED_TIMEOUT seconds (600) counts as a "hang" finding.
#
# A run in which the X server itself crashed or turned connections away
# (Xvfb faults under this load) ends with a kind "X server fault (not the
# manager's)": counted in the summary, listed with the rest, not a finding
# against the manager.
#
# Exit status: 0 without findings against the manager, 1 with some, 2 when
# the run failed.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${ZQ_FUZZ_SECONDS:-600}
jobs=${ZQ_FUZZ_JOBS:-$(nproc)}
seeds=${ZQ_FUZZ_SEEDS:-1}
batches=${ZQ_FUZZ_BATCHES:-30}
screens=${ZQ_FUZZ_SCREENS:-mixed}
mix=${ZQ_FUZZ_MIX:-}
seedtimeout=${ZQ_FUZZ_SEED_TIMEOUT:-600}
asan=0
build=
out=
replay=
passon=()

usage() {
    sed -n '2,/^set -uo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case $1 in
    --seconds) seconds=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --seeds) seeds=$2; shift ;;
    --batches) batches=$2; shift ;;
    --screens) screens=$2; shift ;;
    --mix) mix=$2; shift ;;
    --asan) asan=1 ;;
    --build) build=$2; shift ;;
    --out) out=$2; shift ;;
    --replay) replay=$2; shift ;;
    --batch | --start-ops) passon+=("$1" "$2"); shift ;;
    -h | --help) usage ;;
    *) echo "fuzz.sh: unknown argument $1" >&2; usage ;;
    esac
    shift
done

if [ -z "$build" ]; then
    build=$here/build-fuzz
    [ $asan -eq 1 ] && build=$here/build-fuzz-asan
fi
sanitize=OFF
[ $asan -eq 1 ] && sanitize=ON
cmake -S "$here" -B "$build" -DZQ_SANITIZE=$sanitize -DZQ_TESTS=ON -DZQ_BENCH=OFF >/dev/null || exit 2
cmake --build "$build" -j "$(nproc)" --target zq-fuzz zolt-quov zq-bindings >/dev/null || exit 2
fuzz=$build/tests/fuzz/zq-fuzz
[ -n "$mix" ] && passon+=(--mix "$mix")

if [ -n "$replay" ]; then
    seed=${replay%%:*}
    ops=${replay#*:}
    [ "$screens" = mixed ] && screens=1
    exec "$fuzz" --seed "$seed" --replay "$ops" --screens "$screens" --verbose "${passon[@]}"
fi

first=${seeds%%-*}
last=${seeds#*-}
[ "$last" = "$seeds" ] && last=
out=${out:-$(mktemp -d "${TMPDIR:-/tmp}/zq-fuzz-XXXXXX")}
mkdir -p "$out"
end=$(($(date +%s) + seconds))

screensof() { # seed
    case $screens in
    1 | 2) echo "$screens" ;;
    *) if [ $(($1 % 4)) -eq 3 ]; then echo 2; else echo 1; fi ;;
    esac
}

worker() { # index
    local seed=$((first + $1)) n status
    while [ "$(date +%s)" -lt "$end" ] && { [ -z "$last" ] || [ "$seed" -le "$last" ]; }; do
        n=$(screensof "$seed")
        timeout -k 10 "$seedtimeout" "$fuzz" --seed "$seed" --batches "$batches" \
            --screens "$n" "${passon[@]}" >"$out/seed-$seed.log" 2>&1
        status=$?
        if ! grep -q '^zq-fuzz: seed' "$out/seed-$seed.log"; then
            local kind="the run ended without a result (status $status)"
            [ $status -eq 124 ] && kind=hang
            grep -q '^harness: the X server closed a connection while it was being opened' \
                "$out/seed-$seed.log" &&
                kind="X server fault (not the manager's): a connection closed while being opened"
            echo "zq-fuzz: seed $seed screens $n batches 0 operations 0 findings 1 kind $kind" \
                >>"$out/seed-$seed.log"
        fi
        seed=$((seed + jobs))
    done
}

echo "fuzzing for $seconds s on $jobs jobs from seed $first${last:+ to $last}," \
    "$batches batches a seed, screens $screens${mix:+, mix $mix}; reports in $out"
for ((j = 0; j < jobs; j++)); do worker "$j" & done
wait

results=$(cat "$out"/seed-*.log 2>/dev/null | grep -h '^zq-fuzz: seed')
if [ -z "$results" ]; then
    echo "fuzz.sh: no seed ran" >&2
    exit 2
fi
field() { awk -v f="$1" '{for (i = 1; i < NF; i++) if ($i == f) s += $(i + 1)} END {print s + 0}'; }
nseeds=$(wc -l <<<"$results")
ntwo=$(grep -c ' screens 2 ' <<<"$results")
nbatches=$(field batches <<<"$results")
nops=$(field operations <<<"$results")
nfindings=$(field findings <<<"$results")
nserver=$(grep -c " kind X server fault" <<<"$results")
echo
echo "seeds:       $nseeds ($ntwo on two monitors)"
echo "batches:     $nbatches"
echo "operations:  $nops"
if [ "$nserver" -gt 0 ]; then
    echo "findings:    $nfindings ($nserver of them X server faults, not the manager's)"
else
    echo "findings:    $nfindings"
fi
if [ "$nfindings" -gt 0 ]; then
    echo
    echo "findings by kind:"
    sed -n 's/.* kind \(.*\)$/\1/p' <<<"$results" | sort | uniq -c | sort -rn
    echo
    echo "seeds with a finding (replay with tools/fuzz.sh --replay SEED:OPERATIONS):"
    grep -l '^zq-fuzz: seed .* findings 1' "$out"/seed-*.log | while read -r f; do
        line=$(grep -h '^zq-fuzz: seed' "$f")
        replayline=$(grep -h -m1 'replay: tools/fuzz.sh' "$f" | sed 's/.*replay: //')
        echo "  $(sed -n 's/^zq-fuzz: seed \([0-9]*\).* kind \(.*\)$/\1: \2/p' <<<"$line")"
        [ -n "$replayline" ] && echo "      $replayline"
    done
fi
echo
echo "machine: $(nproc) cores, $(date -u +%Y-%m-%d); build $(basename "$build")"
[ "$nfindings" -eq "$nserver" ]
