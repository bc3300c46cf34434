#include "ConnectionOpening.h"

#include "DialogueHost.h"
#include "DialogueTexts.h"
#include "SocketError.h"
#include "TClientSocket.h"

void OpenConnection(TClientSocket& socket, DialogueHost& host)
{
    try {
        socket.Open();
    } catch (const SocketError& error) {
        if (error.isStopped() || socket.tlsMode() != TlsMode::Implicit ||
            !error.failedCall().startsWith(QStringLiteral("SSL_")))
            throw;
        host.appendTranscriptLine(DialogueTexts::TlsPrefix + host.errorWording(error));
        host.setStatusText(host.wording(DialogueTexts::TlsFailed));
    }
}
