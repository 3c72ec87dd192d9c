#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Velmora need; only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libxcb1-dev libxcb-keysyms1-dev libxcb-shape0-dev libxcb-xfixes0-dev libx11-xcb-dev
  libopenal-dev libopenal1 libsndfile1-dev libssl-dev libicu-dev libgl-dev
  fonts-noto-color-emoji
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool xcompmgr x11-utils x11-apps dbus dbus-x11 xz-utils tar appstream
  at-spi2-core
  openbox picom xfwm4 xfconf
  mutter
  kwin-x11
  dpkg-dev file lintian desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
