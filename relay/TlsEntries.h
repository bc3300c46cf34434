#pragma once

#include "TlsPipe.h"

#include <QByteArray>
#include <QString>

// The text of the relay's TLS entries, one fact a line, in the log's own words: "TLS Local" and
// "TLS Remote" once a side's handshake is done, "Error: TLS Local" and "Error: TLS Remote" when
// it fails. Kept apart from the pair so that the wording can be read, and tested, in one place.
namespace TlsEntries {

// Local: what the client asked for and what it was answered with. Presented says where the
// certificate came from ("made by the local authority", "from FILE").
QByteArray localDone(const TlsPipe& Pipe, const QString& Presented, bool LegacyVersions = false);

struct RemoteFacts
{
    QString checkedName; // the name or address the certificate was checked against
    bool acceptAny = false;
    bool legacyVersions = false;
    QString clientCertificateFile; // empty: none offered
};
QByteArray remoteDone(const TlsPipe& Pipe, const RemoteFacts& Facts);

// The library's reason and the alerts sent and received.
QByteArray failure(const TlsPipe::Failure& Failure);

} // namespace TlsEntries
