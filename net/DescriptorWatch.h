#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Watches one descriptor for readability and writability through the Qt event loop and calls
// the given functions on the thread of the context object.
//
// The watch may end inside one of its own callbacks (a handler closes its socket), and a
// QSocketNotifier must not be deleted while its signal runs; so ending the watch disables the
// notifiers at once and leaves their deletion to the event loop. Reusing one pair of notifiers
// with QSocketNotifier::setSocket was rejected: a descriptor number is reused by the system as
// soon as it is closed, and a stale enabled notifier would then watch someone else's socket.
class DescriptorWatch
{
public:
    DescriptorWatch(int fd, QObject* context, const std::function<void()>& onReadable,
                    const std::function<void()>& onWritable);
    ~DescriptorWatch();
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;

    void setReadEnabled(bool enabled);
    void setWriteEnabled(bool enabled);

private:
    QSocketNotifier* read_ = nullptr;
    QSocketNotifier* write_ = nullptr;
};
