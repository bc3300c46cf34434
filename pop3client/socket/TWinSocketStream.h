#pragma once

#include <QByteArray>

class TClientSocket;

// Blocking reads and writes over the connection that a TClientSocket holds, through TLS once the
// socket has it. Every operation is bounded: WaitForData by its argument, Read and Write by the
// time-out given at creation; each also ends at once with a SocketError whose isStopped() is true
// when the socket is interrupted from another thread. The stream asks the socket for its
// connection at each call rather than keeping the handle, so once the socket is closed (or has
// moved on to a newer connection) the stream sees a closed connection instead of a stale or
// reused handle.
class TWinSocketStream
{
public:
    TWinSocketStream(TClientSocket& socket, int timeOutMs);

    TWinSocketStream(const TWinSocketStream&) = delete;
    TWinSocketStream& operator=(const TWinSocketStream&) = delete;

    int TimeOut() const { return m_timeOutMs; }

    // True as soon as the connection is readable (data waiting, the server has closed its side, or
    // an error is pending); false when timeOutMs pass without that, and false at once when the
    // connection has been closed.
    bool WaitForData(int timeOutMs);

    // Reads at most count bytes. Returns the number read, or 0 when the server has closed its side
    // or nothing arrived within the stream's time-out. Throws a SocketError when the read cannot be
    // started (the connection is closed) or the system reports an error.
    int Read(char* buffer, int count);

    // Sends all the bytes, waiting up to the stream's time-out whenever the system cannot take
    // more. Throws a SocketError when the write cannot be started or cannot finish, so that a write
    // that sent only part of the bytes is never taken for a success.
    void Write(const QByteArray& bytes);

    // Whether a read has met the end of the stream: the server has closed its side, and no byte
    // will come any more on this connection.
    bool EndOfStream() const { return m_endOfStream; }

private:
    bool connectionGone() const;

    TClientSocket& m_socket;
    const quint64 m_connectionSerial;
    const int m_timeOutMs;
    bool m_endOfStream = false;
};
