#!/usr/bin/env bash
# Installs the Debian packages that building, the tests, the demo and its
# screenshot need, when any of them is missing. Runs apt-get as root, through
# sudo for another user, or through su where there is no sudo.
set -euo pipefail

# The one list of what the project needs from Debian: add to it here.
packages=(
    # building
    build-essential cmake pkg-config
    libx11-dev libx11-xcb-dev libxft-dev libxinerama-dev libfontconfig-dev libxtst-dev
    # the tests
    libgtest-dev libxi-dev libxfixes-dev
    xvfb xserver-xephyr
    x11-apps xterm x11-utils x11-xserver-utils xdotool
    fonts-dejavu-core fonts-noto-core fonts-noto-mono fonts-noto-color-emoji
    groff-base man-db mandoc
    lintian
    # the demo's screenshot
    imagemagick
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
# As root: directly, through sudo, or where there is none (a Debian installed
# with a root password) through su, which asks for that password once.
asroot() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "setup: no sudo; su asks for root's password"
        su root -c "$(printf '%q ' "$@")"
    fi
}
asroot env DEBIAN_FRONTEND=noninteractive sh -c \
    'apt-get update && apt-get install -y --no-install-recommends "$@"' setup "${missing[@]}"
