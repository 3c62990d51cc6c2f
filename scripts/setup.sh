#!/usr/bin/env bash
# Installs the Debian 12 packages BrimLoft needs (only those missing) and
# builds it. Usage: scripts/setup.sh [--sanitize] [--packages-only | --build-only]
#   (default)        Release build in build/
#   --sanitize       AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   --packages-only  only install what is missing
#   --build-only     only configure and build
# BRIMLOFT_BENCHMARKS=ON builds the benchmarks (bench/) too; they are off by
# default so that neither the test command nor CI compiles them.
set -euo pipefail
cd "$(dirname "$0")/.."

MODE=""
STEPS="all"
for arg in "$@"; do
  case "$arg" in
    --sanitize) MODE="--sanitize" ;;
    --packages-only) STEPS="packages" ;;
    --build-only) STEPS="build" ;;
    *) echo "setup.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libqt6opengl6-dev libgl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev ffmpeg
  libheif-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev
  xvfb xauth fontconfig dbus
)

if [ "$STEPS" != "build" ]; then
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
fi
[ "$STEPS" = "packages" ] && exit 0

# nproc counts the CPUs this process may run on (it honours taskset and
# container limits).
JOBS=$(nproc)
COMMON=(-G Ninja -DBRIMLOFT_WERROR="${BRIMLOFT_WERROR:-OFF}" -DBRIMLOFT_BENCHMARKS="${BRIMLOFT_BENCHMARKS:-OFF}")
if [ "$MODE" = "--sanitize" ]; then
  # -O1 -g1: the sanitizers need no more optimisation to find faults, and
  # line tables are enough for their stack traces; both cut the build time
  # sharply against RelWithDebInfo's -O2 -g. The engine layers only (their
  # threads, decoders, caches and files): the views, diagnostic modes and
  # application are built and tested by the Release pass, and building them
  # twice would take CI past its time on two CPUs.
  cmake -S . -B build-asan "${COMMON[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DBRIMLOFT_SANITIZE=ON -DBRIMLOFT_ENGINE_ONLY="${BRIMLOFT_ENGINE_ONLY:-ON}" >/dev/null
  cmake --build build-asan -j "$JOBS"
else
  cmake -S . -B build "${COMMON[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$JOBS"
fi
