#include "DialogueWorker.h"

#include "ApplicationError.h"
#include "ConnectionOpening.h"
#include "DialogueTexts.h"
#include "ServicePort.h"
#include "SocketError.h"
#include "TClientSocket.h"

#include <chrono>
#include <new>

namespace {

constexpr auto IdleWatchInterval = std::chrono::milliseconds(100);

void wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

} // namespace

// The dialogue's host on the worker thread: everything goes into the feed, and server bytes wait
// for room there so that a window that falls behind slows the reading down.
class DialogueWorker::FeedHost : public DialogueHost
{
    using Event = DialogueFeed::Event;

public:
    FeedHost(DialogueFeed& feed, const std::atomic<bool>& stopRequested)
        : m_feed(feed), m_stopRequested(stopRequested)
    {
    }

    void appendTranscriptLine(const QString& line) override
    {
        m_feed.push(Event::of(Event::Kind::Line, line));
    }
    void appendServerBytes(QByteArrayView bytes) override
    {
        m_feed.push(Event::of(Event::Kind::ServerBytes, {}, bytes.toByteArray()));
        m_feed.waitForRoom([this] { return m_stopRequested.load(); });
    }
    void clearTranscript() override { m_feed.push(Event::of(Event::Kind::Clear)); }
    void setStatusText(const QString& text) override
    {
        m_feed.push(Event::of(Event::Kind::Status, text));
    }
    void setReplyTime(qint64 milliseconds) override
    {
        auto event = Event::of(Event::Kind::ReplyTime);
        event.value = milliseconds;
        m_feed.push(std::move(event));
    }
    void showError(const QString& text) { m_feed.push(Event::of(Event::Kind::Error, text)); }
    // The window speaks the user's language; what it saves is what it shows.
    QString wording(const QString& text) const override { return DialogueTexts::translated(text); }
    QString errorWording(const ApplicationError& error) const override
    {
        return error.translatedText();
    }

private:
    DialogueFeed& m_feed;
    const std::atomic<bool>& m_stopRequested;
};

DialogueWorker::DialogueWorker(DialogueFeed& feed)
    : m_feed(feed), m_host(std::make_unique<FeedHost>(feed, m_stopRequested))
{
    ClientSocket1 = std::make_unique<TClientSocket>(nullptr);
    ClientSocket1->OnConnect = [this](TClientSocket& Socket) {
        m_dialogue->ClientSocket1Connect(Socket);
    };
    ClientSocket1->setActive(false);
    ClientSocket1->setClientType(TClientSocket::ctBlocking);
    ClientSocket1->setPort(0);
    m_dialogue = std::make_unique<Pop3Dialogue>(*m_host, *ClientSocket1);
    m_thread = std::thread([this] { run(); });
}

DialogueWorker::~DialogueWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_quitting = true;
        m_request.reset();
    }
    m_stopRequested = true;
    ClientSocket1->Interrupt();
    m_feed.wake();
    m_requestMade.notify_all();
    m_thread.join();
}

void DialogueWorker::setBounds(const ReplyBounds& bounds)
{
    std::lock_guard lock(m_mutex);
    m_dialogue->setBounds(bounds);
}

void DialogueWorker::setStreamTimeout(int ms)
{
    std::lock_guard lock(m_mutex);
    m_dialogue->setStreamTimeout(ms);
}

void DialogueWorker::submit(DialogueRequest request)
{
    {
        std::lock_guard lock(m_mutex);
        // Cleared before the work is handed over, so that a Stop pressed from now on reaches it.
        m_stopRequested = false;
        ClientSocket1->ResetInterrupt();
        m_request = std::move(request);
    }
    m_requestMade.notify_all();
}

void DialogueWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_inFlight && !m_request)
            return;
    }
    m_stopRequested = true;
    ClientSocket1->Interrupt();
    m_feed.wake();
}

void DialogueWorker::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_quitting) {
        if (!m_request) {
            m_requestMade.wait_for(lock, IdleWatchInterval);
            if (m_quitting || m_request || ClientSocket1->Interrupted())
                continue;
            // Unlocked, since showing what came may wait for the window, which may be handing
            // over a request just now.
            lock.unlock();
            watchIdle();
            lock.lock();
            continue;
        }
        DialogueRequest request = std::move(*m_request);
        m_request.reset();
        m_inFlight = true;
        lock.unlock();
        handle(request);
        wipe(request.login.password);
        finish();
        lock.lock();
        m_inFlight = false;
    }
    lock.unlock();
    // The window is going: the stream first, then the connection, without a word to the server.
    m_dialogue->releaseStream();
    ClientSocket1->Close();
}

void DialogueWorker::watchIdle()
{
    const bool wasActive = ClientSocket1->Active();
    try {
        m_dialogue->watchIdle();
    } catch (const SocketError& error) {
        ClientSocket1->Close();
        m_host->setStatusText(m_host->wording(DialogueTexts::ConnectionClosed) +
                              QStringLiteral(": ") + m_host->errorWording(error));
    }
    if (wasActive && !ClientSocket1->Active())
        finish();
}

void DialogueWorker::finish()
{
    auto event = DialogueFeed::Event::of(DialogueFeed::Event::Kind::Finished);
    event.connectionActive = ClientSocket1->Active();
    event.awaitingChallenge = m_dialogue->awaitingChallenge();
    m_feed.push(std::move(event));
}

void DialogueWorker::connect(DialogueRequest& request)
{
    ClientSocket1->setHost(request.hostText);
    ClientSocket1->setPort(portToConnectTo(request.portText));
    // A connection that the server has closed while it was idle counts as gone, so that Connect
    // opens a new one instead of doing nothing.
    if (ClientSocket1->Active() && m_dialogue->serverHasClosed())
        ClientSocket1->Close();
    if (ClientSocket1->Active())
        return;
    ClientSocket1->setTlsMode(request.tlsMode);
    ClientSocket1->setAcceptAnyCertificate(request.acceptAnyCertificate);
    ClientSocket1->setTrustedCaFile(request.trustedCaFile);
    m_dialogue->setLogin(std::move(request.login));
    OpenConnection(*ClientSocket1, *m_host);
}

void DialogueWorker::handle(DialogueRequest& request)
{
    try {
        switch (request.kind) {
        case DialogueRequest::Kind::Connect:
            connect(request);
            break;
        case DialogueRequest::Kind::Command:
            m_dialogue->setShowTimes(request.showTimes);
            m_dialogue->btnCmdClick(request.command);
            break;
        case DialogueRequest::Kind::Disconnect:
            m_dialogue->setShowTimes(request.showTimes);
            m_dialogue->Disconnect();
            break;
        }
    } catch (const SocketError& error) {
        if (error.isStopped() || m_stopRequested) {
            ClientSocket1->Close();
            m_host->setStatusText(m_host->wording(DialogueTexts::Stopped));
        } else {
            m_host->showError(m_host->errorWording(error));
        }
    } catch (const ApplicationError& error) {
        m_host->showError(m_host->errorWording(error));
    } catch (const std::bad_alloc&) {
        ClientSocket1->Close();
        m_host->setStatusText(m_host->wording(DialogueTexts::ConnectionClosed));
        m_host->showError(m_host->wording(DialogueTexts::marked(
            QT_TRANSLATE_NOOP("DialogueTexts", "Out of memory: the connection was closed"))));
    } catch (const std::exception& error) {
        m_host->showError(QString::fromUtf8(error.what()));
    }
}
