#include "SocketBase.h"

#include "DescriptorWatch.h"
#include "ESocketException.h"
#include "SocketApi.h"

SocketBase::SocketBase(QObject* Owner) : QObject(Owner) {}

SocketBase::~SocketBase()
{
    destroying_ = true;
    CloseDescriptor();
}

void SocketBase::AdoptDescriptor(int fd)
{
    CloseDescriptor();
    fd_ = fd;
}

DescriptorWatch& SocketBase::WatchDescriptor(const std::function<void()>& OnReadable,
                                             const std::function<void()>& OnWritable)
{
    if (!watch_)
        watch_ = std::make_unique<DescriptorWatch>(fd_, this, OnReadable, OnWritable);
    return *watch_;
}

void SocketBase::SetReadWatched(bool On)
{
    if (watch_)
        watch_->setReadEnabled(On);
}

void SocketBase::SetWriteWatched(bool On)
{
    if (watch_)
        watch_->setWriteEnabled(On);
}

void SocketBase::CloseDescriptor()
{
    watch_.reset();
    if (fd_ >= 0) {
        SocketApi::closeSocket(fd_);
        fd_ = -1;
    }
}

bool SocketBase::RunGuarded(const std::function<void()>& call)
{
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        handleBackgroundError(e);
    } catch (...) {
        handleBackgroundError(
            ESocketException(QStringLiteral("An event handler raised an unknown exception")));
    }
    return false;
}

void SocketBase::handleBackgroundError(const std::exception& e)
{
    if (destroying_)
        return;
    bool canClose = true;
    try {
        FireBgException(e, canClose);
    } catch (...) {
        // A failing error handler cannot be asked again; the socket is aborted as if it had
        // answered that it may be closed.
        canClose = true;
    }
    if (canClose)
        Abort();
}
