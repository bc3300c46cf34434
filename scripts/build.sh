#!/usr/bin/env bash
# Configures and builds the whole tree. BUILD_DIR (default: build), SANITIZE=1 for AddressSanitizer
# and UndefinedBehaviorSanitizer, WERROR=1 to make warnings errors, BUILD_TYPE (default: Release).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
sanitize=OFF; [ "${SANITIZE:-0}" = 1 ] && sanitize=ON
werror=OFF; [ "${WERROR:-0}" = 1 ] && werror=ON
build_type=${BUILD_TYPE:-Release}
[ "$sanitize" = ON ] && build_type=${BUILD_TYPE:-RelWithDebInfo}
generator=()
command -v ninja >/dev/null 2>&1 && [ ! -f "$build_dir/Makefile" ] && generator=(-G Ninja)
cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="$build_type" \
  -DENABLE_SANITIZERS="$sanitize" -DWARNINGS_AS_ERRORS="$werror" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
