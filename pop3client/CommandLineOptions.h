#pragma once

#include "ReplyBounds.h"

#include <QString>
#include <QStringList>

#include <optional>

// Mailsonde's command line: the three bounds of a reply wait.
//   --reply-timeout TIME   no byte from the server for this long ends the wait (default 60s)
//   --reply-total TIME     a reply still arriving after this long ends (default 5m)
//   --reply-limit SIZE     a reply larger than this ends (default 1GiB)
// A time is a number with "ms", "s" (the default unit) or "m"; a size a number of bytes with an
// optional "K", "M" or "G" (binary multiples, "KiB" and the like accepted too).
namespace CommandLineOptions {

struct Parsed
{
    ReplyBounds bounds;
    bool helpRequested = false;
    // Set when the command line cannot be used; says what is wrong.
    QString error;
};

Parsed parse(const QStringList& arguments);
QString helpText();

std::optional<qint64> durationMs(const QString& text);
std::optional<qint64> sizeInBytes(const QString& text);

} // namespace CommandLineOptions
