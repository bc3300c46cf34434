#!/usr/bin/env bash
# Builds and runs the Mailsonde benchmark in a Release build: RETR of a 50 MiB and a 200 MiB message
# from a private dovecot on 127.0.0.1, through Mailsonde's window on the offscreen platform and
# through Python's poplib, in the same run. Arguments: message sizes in MiB (default 50 200).
set -euo pipefail
cd "$(dirname "$0")/../.."
for tool in python3 dovecot; do
  if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
    echo "bench/pop3: $tool is needed (scripts/install-deps.sh installs dovecot-pop3d)" >&2
    exit 1
  fi
done
build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target bench_pop3
QT_QPA_PLATFORM=offscreen "$build_dir/bench/pop3/bench_pop3" "$@"
