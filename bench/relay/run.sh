#!/usr/bin/env bash
# Builds and runs the relay benchmark in a Release build.
#   run.sh [MiB] [ping-pongs] [pairs]       1 GiB one way through a direct loopback connection,
#                                           socat and Trafficlens in text, hex-dump and line mode;
#                                           the round-trip time of a 64-byte ping-pong; 1,000 pairs
#   run.sh spill [GiB] [line MiB] [large]   the log on disk: dd for the disk's rate, 2 GiB text and
#                                           hex, 20 GiB text with resident memory sampled every
#                                           second, 76-byte lines, each beside socat; needs the
#                                           large transfer's size free in the spill folder (scaled
#                                           down with a note otherwise)
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh --bench
build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target bench_relay
QT_QPA_PLATFORM=offscreen "$build_dir/bench/relay/bench_relay" "$@"
