#!/usr/bin/env bash
# HTTP through the relay with a real client and server: ApacheBench (ab, 100 concurrent clients)
# against nginx on 127.0.0.1, through socat (a process per connection, listen queue 4,096) and
# through the built program with its log on, interleaved round by round, each run with the cost
# the kernel counted for the relaying process.
#
#   http.sh [row ...]   rows: 1k-keepalive 1k-close 100k-keepalive 100k-10s (default: all four)
#
#   1k-keepalive     1 KiB file, keep-alive (-k), REQUESTS_1K requests (default 20000)
#   1k-close         1 KiB file, a new connection per request, REQUESTS_1K requests
#   100k-keepalive   100 KiB file, keep-alive, REQUESTS_100K requests (default 20000, about 2 GiB)
#   100k-10s         100 KiB file, keep-alive, for 10 s (-t 10); the reference is the lower of
#                    socat's rate and the disk's write rate, since the log writes every byte
#
# Environment: BUILD_DIR (default build), PROGRAM (default $BUILD_DIR/relay/trafficlens),
# PROGRAM_ARGS (handed on to it, e.g. "--threads 4"), ROUNDS (default 3: the median is given),
# CPUS (e.g. 0,1: the relay, socat or the program, under taskset on those CPUs, ab and nginx on the
# others), COLD=1 (no fill of the page cache before each run, otherwise FILL_GIB, default 2, is
# filled and freed), NGINX_WORKERS (default 2), DISK_MIBS (the disk's write rate; measured with
# dd of 2 GiB in the log's folder otherwise), TIME_LIMIT (default 10: the seconds of 100k-10s).
#
# nginx runs with a prefix and configuration of its own in a temporary folder; every process
# started here is stopped by its pid, and the folder is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${BUILD_DIR:-build}
program=${PROGRAM:-$build_dir/relay/trafficlens}
read -r -a program_args <<<"${PROGRAM_ARGS:-}"
rounds=${ROUNDS:-3}
cpus=${CPUS:-}
fill_gib=${FILL_GIB:-2}
workers=${NGINX_WORKERS:-2}
requests_1k=${REQUESTS_1K:-20000}
requests_100k=${REQUESTS_100K:-20000}
concurrency=100
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(1k-keepalive 1k-close 100k-keepalive 100k-10s)
for row in "${rows[@]}"; do
  case $row in
    1k-keepalive | 1k-close | 100k-keepalive | 100k-10s) ;;
    *)
      echo "http.sh: unknown row $row" >&2
      exit 2
      ;;
  esac
done
for tool in ab nginx socat taskset python3; do
  command -v "$tool" >/dev/null || {
    echo "http.sh: $tool is missing (scripts/install-deps.sh --bench installs it)" >&2
    exit 2
  }
done
[ -x "$program" ] || {
  echo "http.sh: $program is not built" >&2
  exit 2
}
rows_tool=$build_dir/bench/relay/bench_rows
[ -x "$rows_tool" ] || cmake --build "$build_dir" --target bench_rows --parallel 8 >/dev/null

# The relay on CPUS, the peers on the CPUs left over.
relay_pin=()
peer_pin=()
if [ -n "$cpus" ]; then
  relay_pin=(taskset -c "$cpus")
  others=$(python3 -c '
import os, sys
chosen = set()
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    chosen.update(range(int(a), int(b or a) + 1))
print(",".join(str(c) for c in sorted(os.sched_getaffinity(0) - chosen)))' "$cpus")
  [ -n "$others" ] && peer_pin=(taskset -c "$others")
fi

work=$(mktemp -d)
pids=()
stop_pid() {
  local pid=$1
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
stop_all() {
  for pid in "${pids[@]}"; do
    stop_pid "$pid"
  done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until something listens on 127.0.0.1:$1, at most 15 s.
wait_listening() {
  local hex
  hex=$(printf ':%04X' "$1")
  for _ in $(seq 300); do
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
worker_processes $workers;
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
"${peer_pin[@]}" nginx -p "$work" -c "$work/nginx.conf" &
pids+=($!)
wait_listening "$nginx_port"

# The size of one request as ab sends it, read by a listener that answers it with an empty reply;
# the bytes relayed in a run are what ab received plus the requests it sent.
request_size() {
  local keepalive=$1 port
  port=$(free_port)
  python3 - "$port" >"$work/request-size" <<'PY' &
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(1)
s.settimeout(15)
c, _ = s.accept()
c.settimeout(15)
data = b""
while b"\r\n\r\n" not in data:
    chunk = c.recv(4096)
    if not chunk:
        break
    data += chunk
print(len(data))
c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")
c.close()
PY
  local listener=$!
  wait_listening "$port"
  local args=(-q -n 1 -s 15)
  [ "$keepalive" = yes ] && args+=(-k)
  ab "${args[@]}" "http://127.0.0.1:$port/1k.bin" >/dev/null 2>&1 || true
  wait "$listener" 2>/dev/null || true
  cat "$work/request-size"
}
request_close=$(request_size no)
request_keepalive=$(request_size yes)

disk_rate=${DISK_MIBS:-}
if [ -z "$disk_rate" ] && [[ " ${rows[*]} " == *" 100k-10s "* ]]; then
  disk_rate=$("$rows_tool" disk)
fi

# One run of ab through one relay. Prints: requests/s failed complete relayed-bytes seconds, then
# the relay's counters (bench_rows probe) before and after the run.
one_run() {
  local path=$1 file=$2 keepalive=$3 requests=$4 limit=$5
  [ "${COLD:-0}" = 1 ] || "$rows_tool" fill "$fill_gib"
  local port pid
  port=$(free_port)
  if [ "$path" = socat ]; then
    # ab closes its connections in the middle of a reply at the end of a timed run, which socat
    # reports as a broken pipe; its messages are left out.
    "${relay_pin[@]}" socat "TCP-LISTEN:$port,fork,reuseaddr,backlog=4096,bind=127.0.0.1" \
      "TCP:127.0.0.1:$nginx_port" 2>/dev/null &
  else
    QT_QPA_PLATFORM=offscreen "${relay_pin[@]}" "$program" --listen "$port" --bind 127.0.0.1 \
      --remote "127.0.0.1:$nginx_port" --start "${program_args[@]}" 2>"$work/program.err" &
  fi
  pid=$!
  pids+=("$pid")
  wait_listening "$port"
  local before after
  before=$("$rows_tool" probe "$pid")
  local args=(-q -c "$concurrency" -s 30 -r)
  [ "$keepalive" = yes ] && args+=(-k)
  if [ -n "$limit" ]; then
    args+=(-t "$limit" -n 100000000)
  else
    args+=(-n "$requests")
  fi
  local out=""
  out=$("${peer_pin[@]}" ab "${args[@]}" "http://127.0.0.1:$port/$file" 2>&1) || out=""
  "$rows_tool" settle "$pid"
  after=$("$rows_tool" probe "$pid")
  stop_pid "$pid"
  unset 'pids[-1]'
  grep -vE '^(QStandardPaths: XDG_RUNTIME_DIR|This plugin does not support)' \
    "$work/program.err" 2>/dev/null | sed 's/^/  the program said: /' >&2 || true
  rm -f "$work/program.err"
  local rps failed complete transferred taken size=$request_close
  [ "$keepalive" = yes ] && size=$request_keepalive
  rps=$(sed -n 's/^Requests per second: *\([0-9.]*\).*/\1/p' <<<"$out")
  failed=$(sed -n 's/^Failed requests: *\([0-9]*\).*/\1/p' <<<"$out")
  complete=$(sed -n 's/^Complete requests: *\([0-9]*\).*/\1/p' <<<"$out")
  transferred=$(sed -n 's/^Total transferred: *\([0-9]*\).*/\1/p' <<<"$out")
  taken=$(sed -n 's/^Time taken for tests: *\([0-9.]*\).*/\1/p' <<<"$out")
  if [ -z "$rps" ]; then
    echo "aborted - - 0 0 $before $after"
    return
  fi
  echo "$rps $failed $complete $((transferred + complete * size)) $taken $before $after"
}

# The median run of the lines given, by their rate.
median_line() {
  printf '%s\n' "$@" | sort -g -k1,1 | awk '{ l[NR] = $0 } END { print l[int((NR + 1) / 2)] }'
}

# The reference of a row from socat's run: its requests per second, or for the 10 s row the
# lower of its MiB/s and the disk's write rate.
reference_of() {
  local row=$1 line=$2
  if [ "$row" = 100k-10s ]; then
    awk -v disk="${disk_rate:-0}" '{
      socat = $5 > 0 ? $4 / 1048576 / $5 : 0
      print (disk > 0 && disk < socat) ? disk : socat }' <<<"$line"
  else
    awk '{ print $1 == "aborted" ? 0 : $1 }' <<<"$line"
  fi
}

# Formats one run: the rate, the ratio, the counts and the cost per GiB relayed.
report() {
  local row=$1 path=$2 round=$3 reference=$4 line=$5
  awk -v row="$row" -v path="$path" -v round="$round" -v ref="$reference" '
    {
      rps = $1; failed = $2; complete = $3; bytes = $4; secs = $5
      gib = bytes / 1073741824; mibs = secs > 0 ? bytes / 1048576 / secs : 0
      cpu = $13 - $6; faults = $14 - $7; written = $15 - $8; pgalloc = $18 - $11
      busy = ($12 >= 0 && $19 >= 0 && secs > 0) ? ($19 - $12) / (secs * 1000) : -1
      if (rps == "aborted" || gib == 0) {
        printf "%-15s %-7s %5s %10s\n", row, path, round, "aborted"; exit
      }
      ratio = ref > 0 ? sprintf("%.2f", (row == "100k-10s" ? mibs : rps) / ref) : "-"
      # The log writes every byte it keeps; 1 % and its last staging buffers (8 MiB) may be
      # missing at the end, a stop would cost at least half a second of traffic.
      logged = path == "socat" ? "-" : (written >= 0.99 * bytes - 8388608 ? "yes" : "SHORT")
      bound = busy < 0 ? "?" : sprintf("%s %.0f%%", busy >= 0.9 ? "yes" : "no", (busy > 1 ? 1 : busy) * 100)
      printf "%-15s %-7s %5s %10.0f %8.1f %7s %6s %9s %7.2f %9.2f %10.0f %9.0f %9.0f %6s %10s %7.0f %7.0f\n",
        row, path, round, rps, mibs, ratio, failed, complete, gib, cpu / gib, faults / gib,
        pgalloc / 1048576 / gib, written / 1048576 / gib, logged, bound, $16 / 1048576, $17 / 1048576
    }' <<<"$line"
}

echo "ab -c $concurrency against nginx ($workers workers) on 127.0.0.1; socat fork,backlog=4096;" \
  "$program ${program_args[*]}"
echo "relay on CPUs ${cpus:-all}${cpus:+ (ab and nginx on ${others:-the same})}; $rounds rounds" \
  "interleaved; $([ "${COLD:-0}" = 1 ] && echo "cold: no fill of the page cache" ||
    echo "$fill_gib GiB of page cache filled and freed before each run")"
disk_text=""
[ -n "$disk_rate" ] && disk_text="; disk write rate $disk_rate MiB/s"
echo "request sizes: $request_close bytes, with keep-alive $request_keepalive bytes$disk_text"
printf '%-15s %-7s %5s %10s %8s %7s %6s %9s %7s %9s %10s %9s %9s %6s %10s %7s %7s\n' row path \
  run "req/s" "MiB/s" "x ref" failed complete GiB "cpu s/GiB" "minflt/GiB" "pgalloc" "write" \
  logged disk-bound "HWM MiB" "RSS MiB"
printf '%-15s %-7s %5s %10s %8s %7s %6s %9s %7s %9s %10s %9s %9s %6s %10s %7s %7s\n' "" "" "" "" \
  "" "" "" "" "" "" "" "MiB/GiB" "MiB/GiB" "" "" "" ""
for row in "${rows[@]}"; do
  file=1k.bin keepalive=yes requests=$requests_1k limit=""
  case $row in
    1k-close) keepalive=no ;;
    100k-keepalive) file=100k.bin requests=$requests_100k ;;
    100k-10s) file=100k.bin limit=${TIME_LIMIT:-10} ;;
  esac
  socat_lines=() program_lines=()
  for round in $(seq "$rounds"); do
    # Each run in this shell, not a subshell, so that the exit trap knows its processes.
    one_run socat "$file" "$keepalive" "$requests" "$limit" >"$work/run"
    socat_line=$(<"$work/run")
    one_run program "$file" "$keepalive" "$requests" "$limit" >"$work/run"
    program_line=$(<"$work/run")
    socat_lines+=("$socat_line") program_lines+=("$program_line")
    reference=$(reference_of "$row" "$socat_line")
    report "$row" socat "$round" "$reference" "$socat_line"
    report "$row" program "$round" "$reference" "$program_line"
  done
  socat_median=$(median_line "${socat_lines[@]}")
  program_median=$(median_line "${program_lines[@]}")
  reference=$(reference_of "$row" "$socat_median")
  [ "$row" = 100k-10s ] &&
    echo "  (100k-10s: x ref is MiB/s against min(socat's MiB/s, disk ${disk_rate:-?} MiB/s) =" \
      "$reference MiB/s)"
  report "$row" socat med "$reference" "$socat_median"
  report "$row" program med "$reference" "$program_median"
done
