#!/usr/bin/env bash
# Builds and runs the relay benchmark in a Release build: 1 GiB one way through a direct loopback
# connection, through socat as a plain relay and through Trafficlens in text, hex-dump and line
# mode; then the round-trip time added for a 64-byte ping-pong and 1,000 concurrent pairs.
# Arguments (all optional): MiB per transfer (default 1024), ping-pongs (10000), pairs (1000).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh --bench
build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target bench_relay
QT_QPA_PLATFORM=offscreen "$build_dir/bench/relay/bench_relay" "$@"
