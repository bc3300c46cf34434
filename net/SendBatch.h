#pragma once

#include <QPointer>

#include <vector>

class TWSocket;

// Defers the writes that sockets of one thread are asked for while one of them delivers a burst
// of received chunks, and makes them once the burst is over.
//
// A line-mode relay forwards every line as it takes it; written at once, each line would cost one
// send system call, which bounds such a relay to a few hundred thousand lines a second however
// fast the connection is. Inside a burst a send therefore only queues its bytes and enlists its
// socket here; when the delivery ends, every enlisted socket writes its queue with one vectored
// call. Outside a burst nothing is deferred, so a lone request and its answer see no added delay.
// Nagle's algorithm was rejected as the remedy: it would delay every small interactive write by
// a round trip, which is what switching it off was meant to avoid.
//
// The sockets are held by QPointer, as a handler may delete or close one before the burst ends.
// A handler that runs the event loop by hand inside a burst (a modal dialog, a wait for an answer)
// must not find its sends stuck behind it: each turn of the thread's event dispatcher writes out
// what has been deferred so far.
class SendBatch
{
public:
    // Marks a delivery burst for as long as it lives; bursts may nest, and the end of the
    // outermost one writes out what was deferred.
    class Burst
    {
    public:
        Burst();
        ~Burst();
        Burst(const Burst&) = delete;
        Burst& operator=(const Burst&) = delete;
    };

    // True while a burst runs on the calling thread.
    static bool active();
    // Asks for socket's queue to be written at the end of the running burst; the caller enlists
    // a socket once per burst.
    static void enlist(TWSocket* socket);

private:
    static void flush();
};
