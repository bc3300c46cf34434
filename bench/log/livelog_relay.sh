#!/usr/bin/env bash
# The built program relaying a fast loopback stream with --hex --log FILE: a python sink behind
# it, a python source pushing GiB (2 by default) of bytes (random or text), the rate, the size of
# the log and what the program said on standard error (a writer that falls behind tells how many
# entries it dropped). 2 GiB of page cache are filled and freed first.
#
#   bench/log/livelog_relay.sh [GiB] [binary|text] [program] [log folder]
set -euo pipefail
gib=${1:-2}
kind=${2:-binary}
program=${3:-build/relay/trafficlens}
folder=${4:-${TMPDIR:-/tmp}}
work=$(mktemp -d "$folder/livelog-relay-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

head -c 2G /dev/zero > "$work/fill"; cat "$work/fill" > /dev/null; rm "$work/fill"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
sink_port=$(free_port)
listen_port=$(free_port)

python3 - "$sink_port" "$work/sink.ready" > "$work/sink.out" <<'PY' &
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(1)
open(sys.argv[2], "w").close()
c, _ = s.accept(); n = 0
buf = bytearray(1 << 20)
while True:
    k = c.recv_into(buf)
    if not k: break
    n += k
print(n)
PY
pids+=($!)
for _ in $(seq 100); do [ -e "$work/sink.ready" ] && break; sleep 0.1; done

"$program" --no-window --no-settings --hex --listen "$listen_port" \
  --remote "127.0.0.1:$sink_port" --log "$work/log.txt" 2> "$work/stderr" &
tl=$!
pids+=($tl)
for _ in $(seq 100); do grep -q "listening on" "$work/stderr" && break; sleep 0.1; done

python3 - "$listen_port" "$gib" "$kind" <<'PY'
import os, random, socket, sys, time
port, gib, kind = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
if kind == "text":
    r = random.Random(1)
    line = lambda: bytes(32 + r.randrange(95) for _ in range(76)) + b"\r\n"
    block = b"".join(line() for _ in range((1 << 20) // 78 + 1))[: 1 << 20]
else:
    block = os.urandom(1 << 20)
total = int(gib * (1 << 30))
c = socket.create_connection(("127.0.0.1", port))
t = time.monotonic(); sent = 0
while sent < total:
    c.sendall(block); sent += len(block)
c.shutdown(socket.SHUT_WR)
c.recv(1)
c.close()
dt = time.monotonic() - t
print(f"relayed {sent / 1e6:.0f} MB in {dt:.2f} s: {sent / dt / 1e6:.0f} MB/s")
PY
# The sink has its bytes once the relay has passed the end on.
wait "${pids[0]}"
echo "sink received $(cat "$work/sink.out") bytes"
sleep 1
kill -TERM "$tl"
for _ in $(seq 600); do kill -0 "$tl" 2>/dev/null || break; sleep 0.1; done
echo "log $(stat -c %s "$work/log.txt") bytes"
echo "stderr:"; cat "$work/stderr"
