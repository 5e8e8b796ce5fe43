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

# waituntil CONDITION: polls a shell condition for at most ten seconds.
waituntil() {
    local i
    for i in $(seq 200); do
        if eval "$1"; then return 0; fi
        sleep 0.05
    done
    echo "${0##*/}: gave up waiting for: $1" >&2
    return 1
}

# titleprompt TITLE: a shell prompt, "$ ", that then names the terminal
# window TITLE. A terminal handles its output in order, so once its window
# has that name, it has drawn the prompt.
titleprompt() {
    printf '$ \033]2;%s\007' "$1"
}

# waitfortitle TITLE: waits until a window is named TITLE.
waitfortitle() {
    waituntil "xdotool search --name '^$1\$' >/dev/null 2>&1"
}
