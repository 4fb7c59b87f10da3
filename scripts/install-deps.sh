#!/usr/bin/env bash
# Installs every package the game needs from Debian's archive, when missing. Idempotent; runs as
# root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  libbullet-dev
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libgbm1 libepoxy-dev libglfw3-dev
  libstb-dev libtinygltf-dev nlohmann-json3-dev libglm-dev libfreetype-dev fonts-dejavu-core
  libopenal-dev libopenal1 libsndfile1-dev sox libsox-fmt-all
  libopenxr-dev libopenxr-loader1 openxr-layer-corevalidation
  libx11-dev
  libsqlite3-dev sqlite3 zlib1g-dev
  e2fsprogs mount
  redis-server libhiredis-dev libcpp-httplib-dev libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-apps imagemagick mesa-utils
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "error: packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
