#!/usr/bin/env bash
# Builds the libFuzzer targets of the document reader (fuzz/) with clang in
# build-fuzz/ and runs each in turn. Not part of the default build or CI.
# Usage: scripts/fuzz.sh [seconds per target, default 300] [target...]
#   targets: project_reader_fuzz, document_round_trip_fuzz (default: both)
# Each target grows its corpus in build-fuzz/corpus/<target>, starting from
# fuzz/seeds and the keys in fuzz/project.dict. A fault stops the run and
# leaves the input as build-fuzz/crash-<hash>; replay it with
# `build-fuzz/fuzz/<target> build-fuzz/crash-<hash>`.
set -euo pipefail
cd "$(dirname "$0")/.."

TIME=${1:-300}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(project_reader_fuzz document_round_trip_fuzz)
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: libFuzzer needs clang (Debian: apt-get install clang)" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLOFT_FUZZ=ON \
  -DBRIMLOFT_TESTS=OFF -DBRIMLOFT_BENCHMARKS=OFF -DBRIMLOFT_ENGINE_ONLY=ON >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}" --target "${TARGETS[@]}"
for target in "${TARGETS[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  echo "== $target, $TIME s"
  # Run from build-fuzz/, where libFuzzer leaves what it finds.
  (cd build-fuzz && "fuzz/$target" -dict=../fuzz/project.dict -max_total_time="$TIME" -print_final_stats=1 \
     "corpus/$target" ../fuzz/seeds)
done
