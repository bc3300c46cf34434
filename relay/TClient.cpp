#include "TClient.h"

#include "EntryWriter.h"
#include "ProgramObjects.h"

TClient::TClient(TWSocketServer* Server) : TWSocketClient(Server) {}

TClient::~TClient()
{
    if (!ApplicationTerminating)
        WriteLogEntry(LogColor, QByteArrayLiteral("Connection Closed"), QByteArray());
    // Freed here, before the connection itself is released, so that no event of the remote side
    // can reach a pair that is half destroyed.
    delete RemoteSocket;
    RemoteSocket = nullptr;
}
