#pragma once

#include "DialogueFeed.h"
#include "DialogueHost.h"
#include "Pop3Dialogue.h"
#include "ReplyBounds.h"
#include "TlsMode.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class TClientSocket;

// One thing the window asks of the dialogue.
struct DialogueRequest
{
    enum class Kind
    {
        Connect,
        Command,
        Disconnect
    };
    Kind kind = Kind::Command;

    // Connect: the boxes' texts as they were when it was pressed.
    QString hostText;
    QString portText;
    TlsMode tlsMode = TlsMode::None;
    bool acceptAnyCertificate = false;
    QString trustedCaFile;
    LoginSettings login;

    // Command.
    OutgoingCommand command;
    // Command and Disconnect: whether the times follow the end line.
    bool showTimes = false;
};

// The thread that owns the blocking socket and runs the POP3 dialogue, so that the window stays
// alive during every wait: name lookup, connect, TLS handshake and each reply. The window hands
// over one request at a time and shows what comes back through the DialogueFeed; it never touches
// the socket, except for TClientSocket::Interrupt, which Stop and the window's end use to wake a
// blocked call at once. An event-driven dialogue on the GUI thread was rejected: the blocking
// layer, its TLS and its bounded waits are simpler to get right in straight-line code, and one
// worker with one request at a time needs no locking inside the dialogue.
//
// Between requests the worker looks at the idle connection ten times a second, so that what the
// server sends unasked is shown and a connection the server has closed is closed here too.
class DialogueWorker
{
public:
    explicit DialogueWorker(DialogueFeed& feed);
    ~DialogueWorker();

    DialogueWorker(const DialogueWorker&) = delete;
    DialogueWorker& operator=(const DialogueWorker&) = delete;

    // GUI thread. Set before the first request.
    void setBounds(const ReplyBounds& bounds);
    void setStreamTimeout(int ms);

    // GUI thread: starts the request; Finished comes through the feed when it has ended. The
    // window sends one request at a time.
    void submit(DialogueRequest request);
    // GUI thread: ends the request in flight, whatever it waits for, and closes the connection.
    void stop();

    // The socket, for a look at its state between requests (tests).
    const TClientSocket& socket() const { return *ClientSocket1; }

private:
    class FeedHost;

    void run();
    void handle(DialogueRequest& request);
    void connect(DialogueRequest& request);
    void watchIdle();
    void finish();

    DialogueFeed& m_feed;
    std::unique_ptr<FeedHost> m_host;
    std::unique_ptr<TClientSocket> ClientSocket1;
    std::unique_ptr<Pop3Dialogue> m_dialogue;

    std::mutex m_mutex;
    std::condition_variable m_requestMade;
    std::optional<DialogueRequest> m_request;
    bool m_quitting = false;
    bool m_inFlight = false;
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread;
};
