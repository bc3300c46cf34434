#include "SendBatch.h"

#include "TWSocket.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <utility>

namespace {

struct BatchState
{
    int depth = 0;
    std::vector<QPointer<TWSocket>> enlisted;
    // The dispatcher whose turns write out deferred sends; a thread gets a new one when its
    // event loop is set up again, so the connection is renewed when it changes.
    QPointer<QAbstractEventDispatcher> watched;
};

BatchState& state()
{
    thread_local BatchState batch;
    return batch;
}

} // namespace

SendBatch::Burst::Burst()
{
    ++state().depth;
}

SendBatch::Burst::~Burst()
{
    // A burst inside another one is a delivery started by a handler's own call (a close that
    // delivers the held rest, say); the outer burst writes for both. A burst inside a handler's
    // event loop has been preceded by that loop's turn, which wrote what was deferred before.
    if (--state().depth == 0)
        flush();
}

bool SendBatch::active()
{
    return state().depth > 0;
}

void SendBatch::enlist(TWSocket* socket)
{
    BatchState& batch = state();
    batch.enlisted.emplace_back(socket);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && batch.watched != dispatcher) {
        batch.watched = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [] {
            if (!state().enlisted.empty())
                flush();
        });
    }
}

void SendBatch::flush()
{
    // A socket's write may run its OnDataSent handler, which may send again and enlist sockets
    // for a burst further out; they go into a fresh list, not into the one being walked.
    std::vector<QPointer<TWSocket>> sockets = std::exchange(state().enlisted, {});
    for (const QPointer<TWSocket>& socket : sockets) {
        if (socket)
            socket->flushDeferred();
    }
    // The vector's storage is kept for the next burst unless new entries arrived meanwhile.
    if (state().enlisted.empty()) {
        sockets.clear();
        state().enlisted = std::move(sockets);
    }
}
