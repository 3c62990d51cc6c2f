#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
#   scripts/run-tests.sh              Release build, every test
#   scripts/run-tests.sh --sanitize   ASan + UBSan build, every test
#   ... --no-build                    run the tests of the existing build only
# Tests never touch the user's folders: HOME and the XDG folders point at a
# throw-away folder for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
MODE=""
BUILD=1
for arg in "$@"; do
  case "$arg" in
    --sanitize) MODE="--sanitize" ;;
    --no-build) BUILD=0 ;;
    *) echo "run-tests.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done
if [ "$BUILD" = 1 ]; then bash scripts/setup.sh ${MODE:+"$MODE"}; fi
DIR=build
if [ "$MODE" = "--sanitize" ]; then
  DIR=build-asan
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
SANDBOX=$(mktemp -d /tmp/brimloft-tests-XXXXXX)
trap 'rm -rf "$SANDBOX"' EXIT
export HOME="$SANDBOX/home" XDG_CONFIG_HOME="$SANDBOX/config" XDG_CACHE_HOME="$SANDBOX/cache" \
  XDG_DATA_HOME="$SANDBOX/data" XDG_RUNTIME_DIR="$SANDBOX/runtime" TMPDIR="$SANDBOX/tmp"
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$TMPDIR"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
# One test process per CPU this process may use (nproc honours taskset and
# container limits).
ctest --test-dir "$DIR" --output-on-failure -j "$(nproc)" --timeout 600
