#pragma once

#include <QString>
#include <QtGlobal>

// The port of a Connect or Listen, from the text the user typed: a decimal number or the name of
// a TCP service from the system's services database, with blanks around it ignored.
struct PortText
{
    enum Status
    {
        Ok,
        Empty,      // nothing but blanks
        OutOfRange, // a decimal number above 65535
        Unknown,    // neither a number nor a known service name
    };

    Status status = Empty;
    quint16 port = 0;

    static PortText resolve(const QString& text);

    // The message for a port text that the named step cannot use: "Error 22 in function <step>:
    // port not assigned" and the description for an empty text, otherwise "<step>: " and the
    // reason, quoting the text as it was given.
    QString problem(const char* step, const QString& text) const;
};
