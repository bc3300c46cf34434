#!/usr/bin/env bash
# Configures and builds the whole tree. BUILD_DIR (default: build), SANITIZE=1 for AddressSanitizer
# and UndefinedBehaviorSanitizer, TSAN=1 for ThreadSanitizer, FUZZ=1 for the libFuzzer targets
# alone (built with clang), WERROR=1 to make warnings errors, BUILD_TYPE (default: Release; with a
# sanitizer or FUZZ=1: RelWithDebInfo).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
sanitize=OFF; [ "${SANITIZE:-0}" = 1 ] && sanitize=ON
tsan=OFF; [ "${TSAN:-0}" = 1 ] && tsan=ON
fuzz=OFF; [ "${FUZZ:-0}" = 1 ] && fuzz=ON
werror=OFF; [ "${WERROR:-0}" = 1 ] && werror=ON
build_type=${BUILD_TYPE:-Release}
bench=ON
if [ "$sanitize" = ON ] || [ "$tsan" = ON ] || [ "$fuzz" = ON ]; then
  build_type=${BUILD_TYPE:-RelWithDebInfo}
  # Benchmarks are measured in Release builds only; a sanitizer build would only take longer.
  bench=OFF
fi
compilers=()
if [ "$fuzz" = ON ]; then
  # libFuzzer comes with clang; the rest of the tree stays on the default compiler.
  compilers=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)
  werror=OFF
fi
generator=()
command -v ninja >/dev/null 2>&1 && [ ! -f "$build_dir/Makefile" ] && generator=(-G Ninja)
cmake -S . -B "$build_dir" "${generator[@]}" "${compilers[@]}" -DCMAKE_BUILD_TYPE="$build_type" \
  -DENABLE_SANITIZERS="$sanitize" -DENABLE_TSAN="$tsan" -DBUILD_FUZZERS="$fuzz" -DBUILD_BENCHMARKS="$bench" \
  -DWARNINGS_AS_ERRORS="$werror" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
