# Sourced by the scripts that run the manager on a private X server.

# startxvfb DIR SIZE: Xvfb on a display number of its own choosing, which it
# names on -displayfd once it accepts connections. Exports DISPLAY, leaves the
# server's pid in $xvfb and its output in DIR/xvfb.log.
startxvfb() {
    mkfifo "$1/displayfd"
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$2" 3>"$1/displayfd" \
        >"$1/xvfb.log" 2>&1 &
    xvfb=$!
    if ! read -r number <"$1/displayfd"; then
        echo "Xvfb did not start:" >&2
        cat "$1/xvfb.log" >&2
        exit 2
    fi
    rm -f "$1/displayfd"
    export DISPLAY=":$number"
}

# fakeautostart DIR: the manager starts "tikker" from PATH at start-up; this
# stand-in in DIR/bin does nothing. Put DIR/bin first in the manager's PATH.
fakeautostart() {
    mkdir -p "$1/bin"
    printf '#!/bin/sh\nexit 0\n' >"$1/bin/tikker"
    chmod +x "$1/bin/tikker"
}
