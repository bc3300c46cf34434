#!/usr/bin/env python3
"""A scripted POP3 server on 127.0.0.1 for the guide's screenshots.

    screenshot-pop3-server.py PORT [--tls CERT KEY]

Serves one mailbox of two short messages to any login, one connection at a time, until it is
stopped. RETR 3 also returns a short message in Russian, in UTF-8, which the mailbox does not
list: the guide shows it under two character sets. With --tls it speaks implicit TLS (POP3S) with
the given certificate. It is a fixture that makes the pictures repeatable, not a mail server: it
answers only what the guide shows.
"""
import socket
import ssl
import sys

MESSAGES = [
    b"From: alice@example.com\r\nTo: bob@example.com\r\nSubject: Lunch\r\n\r\n"
    b"Shall we meet at noon?\r\n",
    b"From: build@example.com\r\nTo: bob@example.com\r\nSubject: Nightly build\r\n\r\n"
    b"All 312 tests passed.\r\n",
]
RUSSIAN = (
    "Subject: Отчёт\r\nFrom: ivan@example.com\r\n\r\n"
    "Всё готово.\r\n"
).encode("utf-8")


def reply(command):
    verb, _, argument = command.partition(b" ")
    verb = verb.upper()
    if verb in (b"USER", b"PASS"):
        return b"+OK\r\n" if verb == b"USER" else b"+OK mailbox ready, 2 messages\r\n"
    if verb == b"STAT":
        return b"+OK 2 %d\r\n" % sum(len(m) for m in MESSAGES)
    if verb == b"LIST":
        lines = b"".join(b"%d %d\r\n" % (i + 1, len(m)) for i, m in enumerate(MESSAGES))
        return b"+OK 2 messages\r\n" + lines + b".\r\n"
    if verb == b"RETR" and argument.strip() in (b"1", b"2"):
        message = MESSAGES[int(argument) - 1]
        return b"+OK %d octets\r\n" % len(message) + message + b".\r\n"
    if verb == b"RETR" and argument.strip() == b"3":
        return b"+OK %d octets\r\n" % len(RUSSIAN) + RUSSIAN + b".\r\n"
    if verb == b"CAPA":
        return b"+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n"
    if verb == b"QUIT":
        return b"+OK bye\r\n"
    return b"-ERR not in this script\r\n"


def serve(connection):
    connection.sendall(b"+OK POP3 example server ready\r\n")
    pending = b""
    while True:
        data = connection.recv(4096)
        if not data:
            return
        pending += data
        while b"\r\n" in pending:
            line, pending = pending.split(b"\r\n", 1)
            connection.sendall(reply(line))
            if line.upper().startswith(b"QUIT"):
                return


def main():
    port = int(sys.argv[1])
    context = None
    if len(sys.argv) == 5 and sys.argv[2] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(5)
    while True:
        connection, _ = listener.accept()
        try:
            if context:
                connection = context.wrap_socket(connection, server_side=True)
            serve(connection)
        except (OSError, ssl.SSLError):
            pass
        finally:
            connection.close()


if __name__ == "__main__":
    main()
