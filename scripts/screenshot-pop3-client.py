#!/usr/bin/env python3
"""A scripted POP3 client for the guide's screenshots and examples.

    screenshot-pop3-client.py PORT COMMAND ...

Connects to 127.0.0.1 PORT (usually the relay), reads the greeting, sends each COMMAND as one
line and reads its whole reply before the next, then closes without QUIT. Waiting for every
reply makes each command and each reply one entry of the log, in the same order on every run,
which typing into a window cannot promise. Every read has a time limit, so a missing reply ends
the client with status 1 instead of holding the script that runs it.
"""
import socket
import sys

TIMEOUT_S = 5
MULTI_LINE = (b"LIST", b"RETR", b"CAPA", b"TOP", b"UIDL")


def read_reply(connection, multi_line):
    data = b""
    while True:
        if data.startswith(b"-ERR") and data.endswith(b"\r\n"):
            return data
        if not multi_line and data.endswith(b"\r\n"):
            return data
        if multi_line and data.endswith(b"\r\n.\r\n"):
            return data
        piece = connection.recv(65536)
        if not piece:
            raise OSError("the server closed the connection before its reply ended")
        data += piece


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    port = int(sys.argv[1])
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S) as connection:
            read_reply(connection, False)
            for command in sys.argv[2:]:
                line = command.encode("utf-8")
                verb = line.split(b" ", 1)[0].upper()
                # LIST with an argument answers in one line, as the other commands do.
                multi_line = verb in MULTI_LINE and not (verb == b"LIST" and b" " in line)
                connection.sendall(line + b"\r\n")
                read_reply(connection, multi_line)
    except OSError as error:
        print("screenshot-pop3-client: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
