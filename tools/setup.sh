#!/usr/bin/env bash
# Installs the Debian packages that building, the tests, the demo and its
# screenshot need, when any of them is missing. Runs apt-get as root, or
# through sudo for another user.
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
asroot=(env DEBIAN_FRONTEND=noninteractive)
[ "$(id -u)" -eq 0 ] || asroot=(sudo "${asroot[@]}")
"${asroot[@]}" apt-get update
"${asroot[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
