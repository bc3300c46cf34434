#include "DescriptorWatch.h"

#include <QSocketNotifier>

DescriptorWatch::DescriptorWatch(int fd, QObject* context, const std::function<void()>& onReadable,
                                 const std::function<void()>& onWritable)
{
    read_ = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    read_->setEnabled(false);
    QObject::connect(read_, &QSocketNotifier::activated, context, onReadable);
    if (onWritable) {
        write_ = new QSocketNotifier(fd, QSocketNotifier::Write, context);
        write_->setEnabled(false);
        QObject::connect(write_, &QSocketNotifier::activated, context, onWritable);
    }
}

DescriptorWatch::~DescriptorWatch()
{
    for (QSocketNotifier* notifier : {read_, write_}) {
        if (notifier) {
            notifier->setEnabled(false);
            QObject::disconnect(notifier, nullptr, nullptr, nullptr);
            notifier->deleteLater();
        }
    }
}

void DescriptorWatch::setReadEnabled(bool enabled)
{
    read_->setEnabled(enabled);
}

void DescriptorWatch::setWriteEnabled(bool enabled)
{
    if (write_)
        write_->setEnabled(enabled);
}
