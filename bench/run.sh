#!/bin/bash
# Benchmarks zolt-quov against peer window managers: each run gets its own Xvfb, managers are
# interleaved over the rounds, and the medians go to bench/latest.md (and standard output).
#
# Settings (environment): ROUNDS=5 N=100 M=1000 IDLE=2 (seconds per round) ADOPT=50
#   PEERS="bspwm i3 openbox herbstluftwm"  BUILD=<repo>/build-bench  OUT=<repo>/bench/latest.md
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
ROUNDS=${ROUNDS:-5}
N=${N:-100}
M=${M:-1000}
IDLE=${IDLE:-2}
ADOPT=${ADOPT:-50}
PEERS=${PEERS:-"bspwm i3 openbox herbstluftwm"}
BUILD=${BUILD:-$top/build-bench}
OUT=${OUT:-$here/latest.md}

say() { echo "run.sh: $*" >&2; }

say "building in $BUILD (Release)"
cmake -S "$top" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF >/dev/null || exit 1
cmake --build "$BUILD" -j --target zqbench zqsummary >/dev/null || exit 1
managers=""
if cmake --build "$BUILD" -j --target zolt-quov >/dev/null; then
    managers="zolt-quov"
else
    say "warning: zolt-quov does not build; measuring the peers only"
fi

# Peer table: label, Debian package, binary.
declare -A package=([bspwm]=bspwm [i3]=i3-wm [openbox]=openbox [herbstluftwm]=herbstluftwm)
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
mkdir -p "$work/xdg" "$work/run"
chmod 700 "$work/run"
raw=$BUILD/bench-raw.txt
: >"$raw"

# The manager's command line and the benchmark's options for it.
wmargs() {
    case $1 in
    zolt-quov) echo "--tag-keys Super+2,Super+1 -- $BUILD/zolt-quov" ;;
    # bspwm has no key bindings of its own (a separate hotkey daemon provides them), and it
    # adopts no window that it did not manage before.
    bspwm) echo "--adopt 0 --ready-prop ZQBENCH_READY -- bspwm -c $work/bspwmrc" ;;
    i3) echo "--tag-keys Super+2,Super+1 -- i3 -c $work/i3.config" ;;
    openbox) echo "--tag-keys Super+2,Super+1 -- openbox --sm-disable --config-file $work/openbox-rc.xml" ;;
    herbstluftwm) echo "--tag-keys Super+2,Super+1 --ready-prop ZQBENCH_READY -- herbstluftwm -c $work/herbstluftwm-autostart" ;;
    esac
}

runone() { # label round
    local fifo=$work/displayfd log=$logs/$1-$2.log display xvfb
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
        "$BUILD/bench/zqbench" --label "$1" --round "$2" -n "$N" -m "$M" --idle "$IDLE" \
        --adopt "$ADOPT" --xserver-pid $xvfb $(wmargs "$1") >>"$raw" 2>"$log" ||
        say "$1 round $2 incomplete: $(grep zqbench: "$log" | head -3 | tr '\n' ' ')"
    kill $xvfb
    wait $xvfb 2>/dev/null
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
start=$(date +%s)
for r in $(seq 1 "$ROUNDS"); do
    for wm in $managers; do
        say "round $r: $wm"
        runone "$wm" "$r"
    done
done
say "done in $(($(date +%s) - start)) s; raw lines in $raw"

{
    echo "Benchmark of $(date -u +%Y-%m-%d), $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), load average $load at the start, Xvfb 1920x1080, $ROUNDS rounds, idle $IDLE s per round."
    echo "Reproduce: \`ROUNDS=$ROUNDS N=$N M=$M IDLE=$IDLE ADOPT=$ADOPT bench/run.sh\`"
    echo
    peers=$(for p in $managers; do
        [ "$p" = zolt-quov ] || printf '%s %s, ' "$p" "$(dpkg-query -W -f='${Version}' "${package[$p]}")"
    done)
    echo "Peers (Debian packages): ${peers%, }."
    echo "bspwm has no tag-switch figure (its key bindings come from a separate hotkey daemon) and no adoption figure (it adopts only windows it managed before)."
    echo
    "$BUILD/bench/zqsummary" --reference zolt-quov --order "$(echo $managers | tr ' ' ',')" <"$raw"
} >"$OUT"
cat "$OUT"
