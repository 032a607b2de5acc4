#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the game need.
# Idempotent: does nothing when everything is already there.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg-dev libogg-dev libvorbis-dev
  libsdl2-dev libgl-dev libgl1-mesa-dri libegl-dev mesa-utils
  libfreetype-dev fonts-ipafont-gothic fonts-ipafont-mincho
  xfonts-base
  xvfb xauth x11-utils openbox
  vorbis-tools
  python3 iproute2
)
missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
# Installing takes root: another user goes through sudo where there is one.
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "deps: missing packages: ${missing[*]}" >&2
    echo "deps: install them as root: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  SUDO=(sudo)
  echo "deps: installing ${missing[*]} through sudo"
else
  echo "deps: installing ${missing[*]}"
fi
if ! { "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; }; then
  echo "deps: could not install ${missing[*]}; install them as root and run again" >&2
  exit 1
fi
