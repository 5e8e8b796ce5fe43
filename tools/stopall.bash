# Sourced by the bash scripts that start a server, the manager and clients: a
# work folder, and the processes listed in $pids stopped on exit, the last
# started first, so that clients go before the server they are on.
work=$(mktemp -d)
pids=()
stopall() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap stopall EXIT
