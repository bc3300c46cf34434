#pragma once

#include <QString>

// A throw-away certificate authority and a server certificate that it signed, for "localhost"
// and 127.0.0.1 (not ::1), made with the openssl tool in a folder of the test's own. Nothing is
// added to the system's trust store: a client is pointed at caCertificate instead
// (TClientSocket::setTrustedCaFile). Keys are EC P-256, valid for two days.
struct TestCertificates
{
    QString caCertificate;
    QString serverCertificate;
    QString serverKey;

    // The openssl tool, or an empty text when it is not installed.
    static QString executable();

    // Makes the files in folder; on failure returns false and leaves the reason in error.
    bool make(const QString& folder, QString* error);
};
