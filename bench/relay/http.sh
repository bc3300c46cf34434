#!/usr/bin/env bash
# HTTP requests through the relay with a real client and server: ApacheBench (ab) with 100
# concurrent clients against nginx on 127.0.0.1, for a 1 KiB and a 100 KiB file, with a new
# connection per request and with keep-alive; directly, through socat (one process per
# connection, with its default listen queue and with a queue of 4,096) and through Trafficlens
# with its log on, all in the same run.
#
# nginx runs with a prefix and configuration of its own in a temporary folder; every process
# started here is stopped by its pid. Arguments (optional): requests per run for the 1 KiB file
# (default 20000) and for the 100 KiB file (default 5000). BUILD_DIR as in run.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh --bench
build_dir=${BUILD_DIR:-build-bench}
small_requests=${1:-20000}
large_requests=${2:-5000}
concurrency=100
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target bench_closes >/dev/null

work=$(mktemp -d)
pids=()
stop_all() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until something listens on 127.0.0.1:$1, at most 10 s.
wait_listening() {
  local hex
  hex=$(printf ':%04X' "$1")
  for _ in $(seq 200); do
    grep -q "$hex .* 0A " /proc/net/tcp && return 0
    sleep 0.05
  done
  echo "http.sh: nothing listens on port $1" >&2
  return 1
}

# The server: nginx with its own prefix, logs and temporary folders, on a free loopback port.
nginx_port=$(free_port)
mkdir -p "$work/www" "$work/logs" "$work/tmp"
head -c 1024 /dev/urandom >"$work/www/1k.bin"
head -c $((100 * 1024)) /dev/urandom >"$work/www/100k.bin"
user_line=""
[ "$(id -u)" = 0 ] && user_line="user $(id -un);"
cat >"$work/nginx.conf" <<EOF
$user_line
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 8192; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port backlog=4096;
    root $work/www;
  }
}
EOF
nginx -p "$work" -c "$work/nginx.conf" &
pids+=($!)
wait_listening "$nginx_port"

# Runs ab once; prints "requests/s failed complete", or "aborted" when ab gave up.
run_ab() {
  local port=$1 file=$2 requests=$3 keepalive=$4 out
  local args=(-q -n "$requests" -c "$concurrency" -s 30 -r)
  [ "$keepalive" = yes ] && args+=(-k)
  if out=$(ab "${args[@]}" "http://127.0.0.1:$port/$file" 2>&1); then
    local rps failed complete
    rps=$(sed -n 's/^Requests per second: *\([0-9.]*\).*/\1/p' <<<"$out")
    failed=$(sed -n 's/^Failed requests: *\([0-9]*\).*/\1/p' <<<"$out")
    complete=$(sed -n 's/^Complete requests: *\([0-9]*\).*/\1/p' <<<"$out")
    echo "$rps $failed $complete"
  else
    echo "aborted - -"
  fi
}

# The ratio of two rates, or "-" when either run gave no figure.
ratio() {
  if [[ $1 =~ ^[0-9.]+$ && $2 =~ ^[0-9.]+$ ]]; then
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
  else
    echo -
  fi
}

printf '%-10s %-10s %-12s %12s %8s %10s %9s %12s\n' file keep-alive path "requests/s" failed \
  complete "x socat" "x socat-4096"
for file in 1k.bin 100k.bin; do
  requests=$small_requests
  [ "$file" = 100k.bin ] && requests=$large_requests
  for keepalive in no yes; do
    declare -A rps=() failed=() complete=()
    for path in direct socat socat-4096 trafficlens; do
      port=$nginx_port
      case $path in
        socat | socat-4096)
          port=$(free_port)
          options=""
          [ "$path" = socat-4096 ] && options=",backlog=4096"
          socat -b 65536 "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork$options" \
            "TCP:127.0.0.1:$nginx_port" &
          pids+=($!)
          wait_listening "$port"
          ;;
        trafficlens)
          port=$(free_port)
          QT_QPA_PLATFORM=offscreen "$build_dir/bench/relay/bench_closes" serve "$port" \
            "$nginx_port" >"$work/relay.out" 2>"$work/relay.err" &
          pids+=($!)
          wait_listening "$port"
          ;;
      esac
      read -r r f c < <(run_ab "$port" "$file" "$requests" "$keepalive")
      rps[$path]=$r failed[$path]=$f complete[$path]=$c
      if [ "$path" != direct ]; then
        kill "${pids[-1]}" 2>/dev/null || true
        wait "${pids[-1]}" 2>/dev/null || true
        unset 'pids[-1]'
      fi
    done
    for path in direct socat socat-4096 trafficlens; do
      printf '%-10s %-10s %-12s %12s %8s %10s %9s %12s\n' "$file" "$keepalive" "$path" \
        "${rps[$path]}" "${failed[$path]}" "${complete[$path]}" \
        "$(ratio "${rps[$path]}" "${rps[socat]}")" "$(ratio "${rps[$path]}" "${rps[socat-4096]}")"
    done
    unset rps failed complete
  done
done
