#!/usr/bin/env bash
# The project's entry points for a fresh machine:
#   ./run.sh demo    install, build and run the most end-to-end thing that works so far
#                    (a script program compiled and run by the VM)
#   ./run.sh tests   install, build and run every test
#   ./run.sh asan    the same tests built with AddressSanitizer + UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh

jobs=$(nproc)
export ASAN_OPTIONS="detect_stack_use_after_return=0:detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

build() {
  cmake --preset "$1" >/dev/null
  cmake --build "build/$1" -j "$jobs"
}

case "${1:-tests}" in
  tests)
    build default
    ctest --test-dir build/default -j "$jobs" --output-on-failure --timeout 600
    ;;
  asan)
    build asan
    ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 900
    ;;
  demo)
    build release
    build/release/bin/ovmrun bench/demo/demo.es
    ;;
  *)
    echo "usage: $0 [tests|asan|demo]" >&2
    exit 2
    ;;
esac
