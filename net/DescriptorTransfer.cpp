#include "DescriptorTransfer.h"

#include "ReceiveBuffer.h"
#include "SendQueue.h"
#include "SocketApi.h"

#include <QByteArrayView>

#include <vector>

namespace DescriptorTransfer {

namespace {

// One read buffer for every socket of the thread: reads never nest, and a buffer of the read
// budget per connection would cost a quarter of a megabyte for each idle connection.
char* readScratch(qint64 size)
{
    thread_local std::vector<char> scratch;
    if (qint64(scratch.size()) < size)
        scratch.resize(size_t(size));
    return scratch.data();
}

// In line mode the lines of a read share the storage they were read into, and that storage is
// used again by the next read of the thread once every line of it has gone (been logged and
// written): a relay that keeps up then reads into the same bytes over and over, instead of
// copying every read into a new array. While lines still refer to it, a new one is taken and the
// old one lives on with them.
QByteArray& lineStorage(qint64 size)
{
    thread_local QByteArray storage;
    if (!storage.isDetached() || storage.capacity() < size)
        storage = QByteArray(qsizetype(size), Qt::Uninitialized);
    else
        storage.resize(qsizetype(size));
    return storage;
}

} // namespace

ReadOutcome readInto(int fd, ReceiveBuffer& buffer, qint64 budget)
{
    QByteArray* storage = buffer.lineMode() ? &lineStorage(budget) : nullptr;
    char* scratch = storage ? storage->data() : readScratch(budget);
    ReadOutcome outcome;
    while (outcome.bytes < budget) {
        const qint64 asked = budget - outcome.bytes;
        const SocketApi::Result r = SocketApi::receive(fd, scratch + outcome.bytes, asked);
        if (r.ok()) {
            if (r.Value == 0) {
                outcome.ended = true;
                break;
            }
            outcome.bytes += r.Value;
            // A stream socket that gives less than was asked had no more at that moment: asking
            // again would only be told so (one failing call per message in a ping-pong). The
            // notifier is level-triggered, so whatever comes next, an end of stream included, is
            // read on the next turn.
            if (r.Value < asked)
                break;
            continue;
        }
        if (SocketApi::isInterrupted(r.Error))
            continue;
        if (!SocketApi::isWouldBlock(r.Error)) {
            outcome.ended = true;
            outcome.error = r.Error;
        }
        break;
    }
    if (outcome.bytes > 0 && storage)
        buffer.append(QByteArrayView(scratch, outcome.bytes), *storage);
    else if (outcome.bytes > 0)
        buffer.append(QByteArrayView(scratch, outcome.bytes));
    return outcome;
}

int writeFrom(int fd, SendQueue& queue)
{
    thread_local QByteArrayView parts[SocketApi::kMaxSendParts];
    while (!queue.isEmpty()) {
        const int count = queue.gather(parts, SocketApi::kMaxSendParts);
        qint64 offered = 0;
        for (int i = 0; i < count; ++i)
            offered += parts[i].size();
        const SocketApi::Result r = SocketApi::sendParts(fd, parts, count);
        if (r.ok()) {
            queue.consume(r.Value);
            if (r.Value < offered)
                return 0;
            continue;
        }
        if (SocketApi::isInterrupted(r.Error))
            continue;
        return SocketApi::isWouldBlock(r.Error) ? 0 : r.Error;
    }
    return 0;
}

} // namespace DescriptorTransfer
