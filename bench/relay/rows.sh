#!/usr/bin/env bash
# Every row of the relay's benchmark against the built program, each beside socat in the same run:
# on all cores, then with the relay on CPUS_SMALL (default 0,1: there Find, the resize and Save run
# at SCHED_IDLE), then once cold (no page cache filled and freed before the run).
#
#   rows.sh [row ...]   rows: bulk lines pingpong window http (default: all five)
#
#   bulk       GIB (default 2) one way, text and hex mode, RUNS (default 5) runs interleaved
#   lines      GIB in 76-byte lines, line mode, RUNS runs interleaved
#   pingpong   64-byte ping-pong, 10,000 round trips per run, RUNS runs interleaved
#   window     the ping-pong idle and during Find, Save log and a resize with word wrap on, over a
#              log of GIB
#   http       ApacheBench through the relay (http.sh: its four rows, ROUNDS rounds)
#
# Environment: BUILD_DIR (default build), PROGRAM (default $BUILD_DIR/relay/trafficlens),
# PROGRAM_ARGS (handed on to the program, e.g. "--threads 4"; its --threads N also sets
# TRAFFICLENS_THREADS for the window row), GIB, RUNS, CPUS_SMALL, SETS
# (default "all small cold": which of the three passes run), DISK_MIBS (the disk's write rate;
# measured once with dd of 2 GiB in the log's folder otherwise). The targets are built in BUILD_DIR
# first, with at most 8 jobs. Every process started is stopped by its pid.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${BUILD_DIR:-build}
program=${PROGRAM:-$build_dir/relay/trafficlens}
read -r -a program_args <<<"${PROGRAM_ARGS:-}"
# The window row builds the relay in its driver's own process, which takes the thread count from
# TRAFFICLENS_THREADS; a --threads N among the program's options goes to it too, so that every row
# runs the same relay.
for ((i = 0; i + 1 < ${#program_args[@]}; ++i)); do
  [ "${program_args[i]}" = --threads ] && export TRAFFICLENS_THREADS=${program_args[i + 1]}
done
gib=${GIB:-2}
runs=${RUNS:-5}
small=${CPUS_SMALL:-0,1}
read -r -a sets <<<"${SETS:-all small cold}"
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(bulk lines pingpong window http)
for row in "${rows[@]}"; do
  case $row in
    bulk | lines | pingpong | window | http) ;;
    *)
      echo "rows.sh: unknown row $row" >&2
      exit 2
      ;;
  esac
done

targets=(bench_rows bench_window)
[ -n "${PROGRAM:-}" ] || targets+=(trafficlens)
cmake --build "$build_dir" --target "${targets[@]}" --parallel 8 >/dev/null
tools=$build_dir/bench/relay
failed=()
error_file=$(mktemp)
trap 'rm -f "$error_file"' EXIT
arg_options=()
for a in "${program_args[@]}"; do
  arg_options+=(--arg "$a")
done

# The disk's write rate once for all rows, where the log keeps its files.
disk_rate=${DISK_MIBS:-$("$tools/bench_rows" disk)}
echo "machine: $(nproc) CPUs online, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' \
  /proc/meminfo); $(uname -sr); program $program ${program_args[*]}"
for set in "${sets[@]}"; do
  rows_options=(--program "$program" --disk "$disk_rate" "${arg_options[@]}")
  window_options=()
  http_env=(PROGRAM="$program" PROGRAM_ARGS="${program_args[*]}" BUILD_DIR="$build_dir"
    DISK_MIBS="$disk_rate")
  count=$runs
  case $set in
    all) ;;
    small)
      rows_options+=(--cpus "$small")
      window_options+=(--cpus "$small" --idle)
      http_env+=(CPUS="$small")
      ;;
    cold)
      rows_options+=(--cold)
      window_options+=(--cold)
      http_env+=(COLD=1 ROUNDS=1)
      count=1
      ;;
    *)
      echo "rows.sh: unknown set $set" >&2
      exit 2
      ;;
  esac
  for row in "${rows[@]}"; do
    echo
    echo "== $row, $set =="
    status=0
    case $row in
      bulk) "$tools/bench_rows" "${rows_options[@]}" bulk "$gib" "$count" || status=$? ;;
      lines) "$tools/bench_rows" "${rows_options[@]}" lines "$gib" "$count" || status=$? ;;
      pingpong) "$tools/bench_rows" "${rows_options[@]}" pingpong 10000 "$count" || status=$? ;;
      window)
        QT_QPA_PLATFORM=offscreen "$tools/bench_window" "${window_options[@]}" "$gib" 10000 \
          2>"$error_file" || status=$?
        grep -vE '^(QStandardPaths: XDG_RUNTIME_DIR|This plugin does not support)' \
          "$error_file" >&2 || true
        ;;
      http) env "${http_env[@]}" bench/relay/http.sh || status=$? ;;
    esac
    # A row that fails is reported at the end; the others still run.
    [ "$status" = 0 ] || failed+=("$row ($set): exit status $status")
  done
done
echo
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "every row ran"
