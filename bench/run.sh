#!/bin/bash
# Benchmarks zolt-quov against peer window managers: each run gets its own Xvfb, managers are
# interleaved over the rounds, and the medians go to bench/latest.md (and standard output).
#
# Settings (environment): ROUNDS=5 N=100 M=1000 IDLE=2 (seconds per round) ADOPT=50
#   SINGLE=10,50 (windows already tiled for the single-operation latencies) SAMPLES=20 (of each,
#   per round)
#   SCALE=1 (bursts at 50, 100, 200 and 400 windows too; or a list, e.g. SCALE="50 400")
#   SCALE_BOUND=20 (seconds a burst may take before a manager is left out at that size and above)
#   BASE=<git revision> (also measure zolt-quov as it was there: the "before" of the targets)
#   PEERS="bspwm i3 openbox herbstluftwm spectrwm xmonad awesome"
#   BUILD=<repo>/build-bench  OUT=<repo>/bench/latest.md
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
ROUNDS=${ROUNDS:-5}
N=${N:-100}
M=${M:-1000}
IDLE=${IDLE:-2}
ADOPT=${ADOPT:-50}
SINGLE=${SINGLE:-10,50}
SAMPLES=${SAMPLES:-20}
SCALE=${SCALE:-}
[ "$SCALE" = 1 ] && SCALE="50 100 200 400"
[ "$SCALE" = 0 ] && SCALE=""
SCALE_BOUND=${SCALE_BOUND:-20}
BASE=${BASE:-}
PEERS=${PEERS:-"bspwm i3 openbox herbstluftwm spectrwm xmonad awesome"}
BUILD=${BUILD:-$top/build-bench}
OUT=${OUT:-$here/latest.md}

say() { echo "run.sh: $*" >&2; }

say "building in $BUILD (Release)"
cmake -S "$top" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null || exit 1
cmake --build "$BUILD" -j "$(nproc)" --target zqbench zqsummary >/dev/null || exit 1
# zolt-quov runs as a user starts it: through the installed session launcher, which puts the
# fallback tikker in PATH, so that the clock ticks in the bar. The bare binary finds no tikker.
# Prints the launcher of the tree built in $1, installed into $1/prefix.
# Its record stays apart from the one a plain install of that tree keeps.
installsession() {
    rm -rf "$1/prefix" &&
        cmake --build "$1" -j "$(nproc)" --target zolt-quov tikker >/dev/null &&
        ZQ_INSTALL_RECORD=$1/bench-record/installed-files.txt cmake --install "$1" \
            --prefix "$1/prefix" >/dev/null &&
        [ -x "$1/prefix/bin/zolt-quov-session" ] && echo "$1/prefix/bin/zolt-quov-session"
}
managers=""
session=""
if session=$(installsession "$BUILD"); then
    managers="zolt-quov"
else
    say "warning: zolt-quov does not build or install; measuring the peers only"
fi
baselabel=""
if [ -n "$BASE" ]; then
    # The revision's own tree, built apart: the worktree is left as it is.
    rev=$(git -C "$top" rev-parse --short "$BASE") || exit 1
    baselabel="zolt-quov@$rev"
    say "building $baselabel in $BUILD/base"
    rm -rf "$BUILD/base-src"
    mkdir -p "$BUILD/base-src"
    git -C "$top" archive "$rev" | tar -x -C "$BUILD/base-src" || exit 1
    if cmake -S "$BUILD/base-src" -B "$BUILD/base" -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF \
        -DZQ_BENCH=OFF >/dev/null && cmake --build "$BUILD/base" -j "$(nproc)" --target zolt-quov >/dev/null; then
        managers="$managers $baselabel"
        # A revision from before the session launcher runs as it is.
        basesession=$(installsession "$BUILD/base") || basesession=$BUILD/base/zolt-quov
    else
        say "warning: $baselabel does not build; no before figures"
        baselabel=""
    fi
fi

# Peer table: label, Debian package, binary.
declare -A package=([bspwm]=bspwm [i3]=i3-wm [openbox]=openbox [herbstluftwm]=herbstluftwm
    [spectrwm]=spectrwm [xmonad]=xmonad [awesome]=awesome)
for p in $PEERS; do
    if ! command -v "$p" >/dev/null; then
        say "installing ${package[$p]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get install -y --no-install-recommends "${package[$p]}" >/dev/null 2>&1 ||
            { apt-get update >/dev/null 2>&1 &&
              apt-get install -y --no-install-recommends "${package[$p]}" >/dev/null 2>&1; }
    fi
    if command -v "$p" >/dev/null; then managers="$managers $p"; else say "skipping $p"; fi
done
command -v xprop >/dev/null || say "warning: xprop missing; bspwm and herbstluftwm need it"

work=$(mktemp -d /tmp/zqbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
logs=$BUILD/bench-logs # one standard error log per run, kept for inspection
rm -rf "$logs"
mkdir -p "$logs"
cp "$here"/peers/* "$work"/
chmod +x "$work"/bspwmrc "$work"/herbstluftwm-autostart
mkdir -p "$work/xdg" "$work/run" "$work/xmonad"
chmod 700 "$work/run"
raw=$BUILD/bench-raw.txt
scaleraw=$BUILD/bench-scale-raw.txt
: >"$raw"
: >"$scaleraw"

# The manager's command line and the benchmark's options for it.
wmargs() {
    case $1 in
    zolt-quov) echo "--tag-keys Super+2,Super+1 -- $session" ;;
    zolt-quov@*) echo "--tag-keys Super+2,Super+1 -- $basesession" ;;
    # With the counter of its blocking waits preloaded, for their figure alone.
    zolt-quov+counted) echo "--roundtrips $work/roundtrips.log -- env LD_PRELOAD=$BUILD/bench/libzqbench-roundtrips.so ZQ_ROUNDTRIP_LOG=$work/roundtrips.log $session" ;;
    # bspwm has no key bindings of its own (a separate hotkey daemon provides them), and it
    # adopts no window that it did not manage before.
    bspwm) echo "--adopt 0 --ready-prop ZQBENCH_READY -- bspwm -c $work/bspwmrc" ;;
    i3) echo "--tag-keys Super+2,Super+1 -- i3 -c $work/i3.config" ;;
    openbox) echo "--tag-keys Super+2,Super+1 -- openbox --sm-disable --config-file $work/openbox-rc.xml" ;;
    herbstluftwm) echo "--tag-keys Super+2,Super+1 --ready-prop ZQBENCH_READY -- herbstluftwm -c $work/herbstluftwm-autostart" ;;
    # spectrwm never takes the last closed window off its _NET_CLIENT_LIST (see README.md).
    spectrwm) echo "--tag-keys Super+2,Super+1 --client-list grows -- spectrwm -c $work/spectrwm.conf" ;;
    # xmonad without a compiled configuration: Alt is its modifier, and it keeps no
    # _NET_CLIENT_LIST (see README.md).
    xmonad) echo "--tag-keys Alt+2,Alt+1 --client-list none -- xmonad" ;;
    awesome) echo "--tag-keys Super+2,Super+1 -- awesome -c $work/awesome-rc.lua" ;;
    esac
}

runone() { # label round output zqbench-options...
    local label=$1 round=$2 out=$3 fifo=$work/displayfd log=$logs/$1-$2.log display xvfb status=0
    shift 3
    rm -f "$fifo"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" 2>"$work/xvfb.log" &
    xvfb=$!
    if ! read -r -t 10 display <"$fifo"; then
        say "Xvfb did not start"
        kill $xvfb 2>/dev/null
        return
    fi
    # shellcheck disable=SC2046
    DISPLAY=:$display XDG_CONFIG_HOME=$work/xdg XDG_RUNTIME_DIR=$work/run \
        XMONAD_CONFIG_DIR=$work/xmonad XMONAD_CACHE_DIR=$work/xmonad XMONAD_DATA_DIR=$work/xmonad \
        "$BUILD/bench/zqbench" --label "$label" --round "$round" "$@" --xserver-pid $xvfb \
        $(wmargs "$label") >>"$out" 2>"$log" || {
        status=1
        say "$label round $round incomplete: $(grep zqbench: "$log" | head -3 | tr '\n' ' ')"
    }
    kill $xvfb
    wait $xvfb 2>/dev/null
    return $status
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
start=$(date +%s)
# Each round starts one manager later in the list than the one before, so that none is always
# first (on a machine just woken) or always after the same neighbour.
rotated() { # round: the managers in that round's order
    local list=($managers) i n
    n=${#list[@]}
    for ((i = 0; i < n; i++)); do printf '%s ' "${list[$(((i + $1 - 1) % n))]}"; done
}
for r in $(seq 1 "$ROUNDS"); do
    for wm in $(rotated "$r"); do
        say "round $r: $wm"
        runone "$wm" "$r" "$raw" -n "$N" -m "$M" --idle "$IDLE" --adopt "$ADOPT" --single "$SINGLE" --samples "$SAMPLES"
    done
done
# The single operations once more, with the manager counting its waits for replies: apart from
# the timed rounds, which run without the counter.
countraw=$BUILD/bench-roundtrips-raw.txt
: >"$countraw"
if [ -n "$session" ] && cmake --build "$BUILD" -j "$(nproc)" --target zqbench-roundtrips >/dev/null; then
    say "zolt-quov counting its blocking waits"
    rm -f "$work/roundtrips.log"
    runone zolt-quov+counted 1 "$countraw" -n "$N" -m 0 --idle 0 --adopt 0 --single "$SINGLE" --samples 1
fi
# Bursts alone at each size. A manager whose burst overran the bound once is left out at that
# size and the larger ones; its figures there are printed as missing.
declare -A overran=()
for r in $(seq 1 "$ROUNDS"); do
    for n in $SCALE; do
        for wm in $(rotated "$r"); do
            [ -n "${overran[$wm]:-}" ] && [ "$n" -ge "${overran[$wm]}" ] && continue
            say "round $r: $wm, $n windows"
            runone "$wm" "s$r-$n" "$scaleraw" -n "$n" -m 0 --idle 0 --adopt 0 \
                --timeout "$SCALE_BOUND" || overran[$wm]=$n
        done
    done
done
say "done in $(($(date +%s) - start)) s; raw lines in $raw${SCALE:+ and $scaleraw}"

{
    echo "Benchmark of $(date -u +%Y-%m-%d), $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), load average $load at the start, Xvfb 1920x1080, $ROUNDS rounds, idle $IDLE s per round."
    echo "Reproduce: \`ROUNDS=$ROUNDS N=$N M=$M IDLE=$IDLE ADOPT=$ADOPT SINGLE=$SINGLE SAMPLES=$SAMPLES${SCALE:+ SCALE=\"$SCALE\" SCALE_BOUND=$SCALE_BOUND}${BASE:+ BASE=$BASE} bench/run.sh\`"
    echo
    peers=$(for p in $managers; do
        [ -n "${package[$p]:-}" ] && printf '%s %s, ' "$p" "$(dpkg-query -W -f='${Version}' "${package[$p]}")"
    done)
    echo "Peers (Debian packages): ${peers%, }."
    echo "zolt-quov runs through its installed session launcher, with the fallback tikker writing the clock into the bar every second, as a user has it. Each round starts one manager further down the list than the round before."
    echo "Figures shown as — could not be taken (bench/README.md says why): bspwm has no tag-switch figure (its key bindings come from a separate hotkey daemon) and no adoption figure (it adopts only windows it managed before); xmonad without a compiled configuration keeps no _NET_CLIENT_LIST, so it has neither the destroy burst until the list is back nor the adoption figure; spectrwm never takes the last closed window off its _NET_CLIENT_LIST, so it has no destroy burst until the list is back; openbox does not tile, so closing a window re-tiles nothing."
    echo
    "$BUILD/bench/zqsummary" --reference zolt-quov ${baselabel:+--baseline "$baselabel"} \
        --order "$(echo $managers | tr ' ' ',')" ${SCALE:+--scale "$scaleraw"} \
        --roundtrips "$countraw" <"$raw"
} >"$OUT"
cat "$OUT"
