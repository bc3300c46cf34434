#include "ReceiveBuffer.h"

#include <utility>

void ReceiveBuffer::setLineMode(bool on)
{
    if (on == lineMode_)
        return;
    lineMode_ = on;
    if (on) {
        lines_.feed(raw_);
        raw_.clear();
    } else {
        raw_.append(lines_.takeAll());
    }
}

void ReceiveBuffer::append(QByteArrayView data)
{
    if (lineMode_)
        lines_.feed(data);
    else
        raw_.append(data);
}

void ReceiveBuffer::append(QByteArrayView data, const QByteArray& storage)
{
    if (lineMode_)
        lines_.feed(data, storage);
    else
        raw_.append(data);
}

void ReceiveBuffer::clear()
{
    raw_.clear();
    lines_.clear();
}
