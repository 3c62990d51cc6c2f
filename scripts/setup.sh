#!/usr/bin/env bash
# Installs the Debian 12 packages BrimLoft needs (only those missing) and
# builds it. Usage: scripts/setup.sh [--sanitize]
#   (default)    Release build in build/
#   --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-multimedia-dev libqt6opengl6-dev libgl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev ffmpeg
  libheif-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fontconfig
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

JOBS=$(nproc)
if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRIMLOFT_SANITIZE=ON -DBRIMLOFT_BENCHMARKS=OFF -DBRIMLOFT_WERROR="${BRIMLOFT_WERROR:-OFF}" >/dev/null
  cmake --build build-asan -j "$JOBS"
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLOFT_WERROR="${BRIMLOFT_WERROR:-OFF}" >/dev/null
  cmake --build build -j "$JOBS"
fi
