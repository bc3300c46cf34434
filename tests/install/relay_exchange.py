#!/usr/bin/env python3
"""Relays a short exchange through an installed Trafficlens and checks that it ends cleanly.

    relay_exchange.py TRAFFICLENS

Plays both peers on 127.0.0.1: a remote server on a free port, and a local client that connects
to Trafficlens once it listens. Trafficlens runs on the offscreen platform with --listen,
--remote and --start, must carry both messages intact, and must exit with status 0 when
SIGTERM asks it to end. A listening port that another program took between the choice and the
start ends Trafficlens with "Error 98"; another port is tried then. Every wait is bounded; the
program is killed by its process id if it outlives its bounds.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

# Bounds waits that end as soon as what they wait for has happened, generous for a loaded machine.
WAIT_S = 30.0
PORT_ATTEMPTS = 5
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


def listens(pid, port):
    """Whether the process holds a listening TCP socket on the port, as the system tells it."""
    try:
        sockets = {os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")}
    except OSError:
        return False
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as rows:
                next(rows)
                for row in rows:
                    fields = row.split()
                    local_port = int(fields[1].rsplit(":", 1)[1], 16)
                    if (fields[3] == "0A" and local_port == port
                            and f"socket:[{fields[9]}]" in sockets):
                        return True
        except OSError:
            continue
    return False


def connect_when_listening(port, relay):
    """A connection to the relay, or None when the relay ended because the port was taken.

    The connect waits until the relay itself is seen listening, so that a program that took the
    port is never mistaken for it."""
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        if relay.poll() is not None:
            err = relay.stderr.read().decode(errors="replace").strip()
            if relay.returncode == 1 and "Error 98" in err:
                return None
            fail(f"trafficlens exited with status {relay.returncode} before it listened: {err}")
        if listens(relay.pid, port):
            return socket.create_connection(("127.0.0.1", port), timeout=WAIT_S)
        time.sleep(0.1)
    fail(f"trafficlens did not listen on 127.0.0.1:{port} within {WAIT_S:.0f} s")


def start_listening(program, remote_port, env):
    """Starts the relay on a free port; returns the process, its port and a connection to it."""
    for _ in range(PORT_ATTEMPTS):
        listen_port = free_port()
        command = [program, "--listen", str(listen_port), "--remote",
                   f"127.0.0.1:{remote_port}", "--start"]
        relay = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        try:
            local = connect_when_listening(listen_port, relay)
        except BaseException:
            relay.kill()
            relay.wait(timeout=WAIT_S)
            raise
        if local is not None:
            return relay, listen_port, local
    fail(f"every one of {PORT_ATTEMPTS} free ports was taken before trafficlens listened on it")


def exchange(local, remote):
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

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.setdefault("TMPDIR", tempfile.gettempdir())
    relay, listen_port, local = start_listening(program, remote_port, env)
    try:
        exchange(local, remote)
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
