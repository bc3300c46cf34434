#pragma once

#include <QtGlobal>

// The three bounds of every reply wait. A reply that brings no byte for replyTimeoutMs, one that
// is still arriving after replyTotalMs, and one larger than replyLimitBytes each end the wait and
// close the connection: the dialogue cannot be brought back in step once a reply was cut short.
struct ReplyBounds
{
    int replyTimeoutMs = 60000;
    qint64 replyTotalMs = 5 * 60 * 1000;
    qint64 replyLimitBytes = qint64(1) << 30;
};
