#!/usr/bin/env python3
"""Relays a short exchange through an installed Trafficlens and checks that it ends cleanly.

    relay_exchange.py TRAFFICLENS

Plays both peers on 127.0.0.1: a remote server on a free port, and a local client that connects
to Trafficlens once it listens. Trafficlens runs on the offscreen platform with --listen,
--remote and --start, must carry both messages intact, and must exit with status 0 when
SIGTERM asks it to end. Every wait is bounded; the program is killed by its process id if it
outlives its bounds.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

WAIT_S = 10.0
LOCAL_MESSAGE = b"USER smoke\r\nhello from local\r\n"
REMOTE_MESSAGE = b"+OK hello from remote\r\n"


def fail(text):
    print(f"relay_exchange: {text}", file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def read_exactly(sock, count, what):
    data = b""
    deadline = time.monotonic() + WAIT_S
    while len(data) < count:
        sock.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            piece = sock.recv(count - len(data))
        except socket.timeout:
            fail(f"{what}: {len(data)} of {count} bytes arrived within {WAIT_S:.0f} s")
        if not piece:
            fail(f"{what}: the stream ended after {len(data)} of {count} bytes")
        data += piece
    return data


def connect_when_listening(port, relay):
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        if relay.poll() is not None:
            fail(f"trafficlens exited with status {relay.returncode} before it listened")
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=1.0)
        except OSError:
            time.sleep(0.1)
    fail(f"trafficlens did not listen on 127.0.0.1:{port} within {WAIT_S:.0f} s")


def exchange(relay, listen_port, remote):
    local = connect_when_listening(listen_port, relay)
    with local:
        local.sendall(LOCAL_MESSAGE)
        remote.settimeout(WAIT_S)
        try:
            peer, _ = remote.accept()
        except socket.timeout:
            fail(f"trafficlens did not connect to the remote within {WAIT_S:.0f} s")
        with peer:
            got = read_exactly(peer, len(LOCAL_MESSAGE), "local to remote")
            if got != LOCAL_MESSAGE:
                fail(f"the remote received {got!r} instead of {LOCAL_MESSAGE!r}")
            peer.sendall(REMOTE_MESSAGE)
            got = read_exactly(local, len(REMOTE_MESSAGE), "remote to local")
            if got != REMOTE_MESSAGE:
                fail(f"the local side received {got!r} instead of {REMOTE_MESSAGE!r}")


def main():
    if len(sys.argv) != 2:
        fail("usage: relay_exchange.py TRAFFICLENS")
    program = sys.argv[1]
    remote = socket.socket()
    remote.bind(("127.0.0.1", 0))
    remote.listen(5)
    remote_port = remote.getsockname()[1]
    listen_port = free_port()

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.setdefault("TMPDIR", tempfile.gettempdir())
    command = [program, "--listen", str(listen_port), "--remote",
               f"127.0.0.1:{remote_port}", "--start"]
    relay = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        exchange(relay, listen_port, remote)
        relay.send_signal(signal.SIGTERM)
        try:
            out, err = relay.communicate(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            fail(f"trafficlens did not end within {WAIT_S:.0f} s of SIGTERM")
        if relay.returncode != 0:
            fail(f"trafficlens ended with status {relay.returncode} after SIGTERM; stderr: "
                 f"{err.decode(errors='replace').strip()}")
    finally:
        if relay.poll() is None:
            relay.kill()
            relay.wait(timeout=WAIT_S)
        remote.close()
    print(f"relay_exchange: {len(LOCAL_MESSAGE)} and {len(REMOTE_MESSAGE)} bytes relayed through "
          f"127.0.0.1:{listen_port}; trafficlens ended with status 0")


if __name__ == "__main__":
    main()
