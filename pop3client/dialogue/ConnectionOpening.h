#pragma once

class DialogueHost;
class TClientSocket;

// Opens the socket, whose OnConnect runs the connect sequence inside the open. A failed
// handshake of implicit TLS is told where a failed STLS handshake is, in the transcript and the
// status line, so that both kinds of TLS read alike; any other failure passes to the caller. The
// window's worker and batch mode both open this way, so their transcripts agree.
void OpenConnection(TClientSocket& socket, DialogueHost& host);
