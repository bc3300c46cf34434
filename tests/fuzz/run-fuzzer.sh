#!/usr/bin/env bash
# Runs one libFuzzer program for a bounded time: FUZZER SEED_CORPUS WORK_FOLDER.
# New inputs go to WORK_FOLDER/corpus (the kept inputs in the source tree are only read); an input
# that fails is written to WORK_FOLDER/ as crash-*, timeout-* or oom-* and the run fails. Copy such
# a file into the seed corpus to keep it as a regression case.
# FUZZ_SECONDS (default 30) bounds the run; FUZZ_RSS_MB (default 2048) bounds its memory.
set -euo pipefail
fuzzer=$1
seeds=$2
work=$3
mkdir -p "$work/corpus" "$seeds"
exec "$fuzzer" -max_total_time="${FUZZ_SECONDS:-30}" -timeout=20 -rss_limit_mb="${FUZZ_RSS_MB:-2048}" \
  -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds"
