#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the game need.
# Runs apt-get only when something is missing, so repeated builds stay fast.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache python3
  libsdl2-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libvorbis-dev libogg-dev zlib1g-dev libminizip-dev libgtk-3-dev zip unzip
  libboost-dev libgtest-dev libgmock-dev libbenchmark-dev
  libpixman-1-dev liblua5.4-dev
  gettext
  xvfb xauth x11-utils x11-apps xdotool xfonts-base openbox libx11-dev libxdamage-dev weston
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
  clang libclang-rt-14-dev lld
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
