#pragma once

// How a connection uses TLS. None is plain POP3. Implicit runs the handshake right after the
// TCP connect, before a byte of POP3 is read (POP3S, usually port 995). StartTls begins in
// plain text and switches after the server has accepted the "STLS" command.
enum class TlsMode
{
    None,
    Implicit,
    StartTls
};
