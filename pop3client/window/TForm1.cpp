#include "TForm1.h"

#include "ApplicationErrorDisplay.h"
#include "DialogueTexts.h"
#include "DialogueWorker.h"
#include "EnterPressesButton.h"
#include "FormLayout.h"
#include "LoginMethodBox.h"
#include "SecretMask.h"
#include "TranscriptView.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QToolTip>

#include <utility>

namespace {

// The window empties the feed at most once a frame, so a fast reply is shown in batches.
constexpr int FrameMs = 16;

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    m_errorDisplay = [this](const QString& errorText) {
        ApplicationErrorDisplay::show(this, errorText);
    };
    // Enter presses a focused button in this window and in every dialog it opens.
    EnterPressesButton::install();
    createControls();
    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
}

void TForm1::createControls()
{
    m_statusFields = FormLayout::build(*this);

    routeEnter();
    edCmd->installEventFilter(this);
    m_statusFields.status->installEventFilter(this);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(btnCmd, &QPushButton::clicked, this, &TForm1::btnCmdClick);
    connect(btnDisconnect, &QPushButton::clicked, this, &TForm1::btnDisconnectClick);
    connect(btnStop, &QPushButton::clicked, this, &TForm1::btnStopClick);
    connect(btnCapa, &QPushButton::clicked, this, &TForm1::btnCapaClick);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &TForm1::btnStopClick);

    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(FrameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        if (std::exchange(m_feedWaitingAgain, false))
            showFeed();
    });
}

void TForm1::btnCapaClick()
{
    if (m_busy)
        return;
    submit(m_requests.capabilities());
}

void TForm1::routeEnter()
{
    // Enter does what the box is for: in the boxes of the connection it connects, in the command
    // box it sends. Sending the command box's text from the password box would put a command on
    // the wire that the user never meant to send then. btnCmd stays the default button that the
    // command box's Enter clicks; outside a dialog Qt leaves that to the window, so each box
    // forwards its Enter.
    btnCmd->setDefault(true);
    for (QLineEdit* box : {Edit1, Edit2, Edit3, Edit4})
        connect(box, &QLineEdit::returnPressed, Button1, &QPushButton::click);
    connect(edCmd, &QLineEdit::returnPressed, btnCmd, &QPushButton::click);
}

void TForm1::setRunOptions(const CommandLineOptions::RunOptions& options)
{
    if (options.charset)
        Memo1->setCharset(*options.charset);
    chkTimes->setChecked(options.showTimes);
}

void TForm1::FormCreate()
{
    m_feed.setWaitingNotice([this](bool full) {
        QMetaObject::invokeMethod(
            this, [this, full] { feedWaiting(full); }, Qt::QueuedConnection);
    });
    m_worker = std::make_unique<DialogueWorker>(m_feed);
}

void TForm1::FormDestroy()
{
    // The worker ends whatever it waits for, releases the stream and closes the connection without
    // a word to the server, then its thread is joined; nothing it pushed afterwards is shown.
    m_worker.reset();
    m_feed.setWaitingNotice({});
    m_feed.take();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Wake the worker at once; the window's end then joins it.
    if (m_worker && m_busy)
        m_worker->stop();
    QWidget::closeEvent(event);
}

void TForm1::setConnectionFields(const CommandLineOptions::ConnectionFields& fields)
{
    if (fields.host)
        Edit1->setText(*fields.host);
    if (fields.port)
        Edit2->setText(*fields.port);
    if (fields.login)
        Edit3->setText(*fields.login);
    if (fields.tls) {
        const int index = cbTls->findData(int(*fields.tls));
        if (index >= 0)
            cbTls->setCurrentIndex(index);
    }
    if (fields.method)
        cbAuth->setMethod(*fields.method);
}

void TForm1::setReplyBounds(const ReplyBounds& bounds)
{
    m_worker->setBounds(bounds);
}

void TForm1::setStreamTimeout(int ms)
{
    m_worker->setStreamTimeout(ms);
}

void TForm1::Button1Click()
{
    if (m_busy)
        return;
    if (std::optional<DialogueRequest> request = m_requests.connect(m_trustedCaFile))
        submit(std::move(*request));
}

void TForm1::btnCmdClick()
{
    if (m_busy)
        return;
    std::optional<DialogueRequest> request = m_requests.command();
    if (!request)
        return;
    // Lines that carry a credential stay out of the history, so Up never brings one back.
    const QString& command = request->command.text;
    if (!command.isEmpty() && !SecretMask::commandAsShown(command, m_awaitingChallenge).secret)
        m_history.add(command);
    submit(std::move(*request));
}

void TForm1::btnDisconnectClick()
{
    if (m_busy)
        return;
    submit(m_requests.disconnect());
}

void TForm1::btnStopClick()
{
    if (m_busy)
        m_worker->stop();
}

void TForm1::submit(DialogueRequest request)
{
    setBusy(true);
    m_worker->submit(std::move(request));
}

void TForm1::setBusy(bool busy)
{
    if (busy)
        m_commandBoxHadFocus = edCmd->hasFocus();
    m_busy = busy;
    Button1->setEnabled(!busy);
    btnCmd->setEnabled(!busy);
    edCmd->setEnabled(!busy);
    btnCapa->setEnabled(!busy);
    btnDisconnect->setEnabled(!busy && m_connectionActive);
    btnStop->setEnabled(busy);
    if (!busy && m_commandBoxHadFocus)
        edCmd->setFocus();
}

void TForm1::feedWaiting(bool full)
{
    // A full feed holds the reading up, so it is emptied now; each batch is bounded, and the
    // repaints that it asks for run between two batches.
    if (m_frameTimer.isActive() && !full) {
        m_feedWaitingAgain = true;
        return;
    }
    showFeed();
}

void TForm1::showFeed()
{
    m_frameTimer.start();
    QStringList errors;
    bool finished = false;
    for (DialogueFeed::Event& event : m_feed.take()) {
        using Kind = DialogueFeed::Event::Kind;
        switch (event.kind) {
        case Kind::Line:
            Memo1->appendLine(event.text);
            break;
        case Kind::ServerBytes:
            Memo1->appendServerBytes(event.bytes);
            break;
        case Kind::Clear:
            Memo1->clear();
            break;
        case Kind::Status:
            setStatusText(event.text);
            break;
        case Kind::ReplyTime:
            m_statusFields.replyTime->setText(
                DialogueTexts::translated(DialogueTexts::ReplyTimeFormat).arg(event.value));
            break;
        case Kind::Error:
            errors.append(event.text);
            break;
        case Kind::Finished:
            m_connectionActive = event.connectionActive;
            m_awaitingChallenge = event.awaitingChallenge;
            finished = true;
            break;
        }
    }
    if (finished && m_busy)
        setBusy(false);
    else if (finished)
        btnDisconnect->setEnabled(m_connectionActive);
    // Shown last, since a message box runs an event loop of its own.
    for (const QString& error : std::as_const(errors))
        m_errorDisplay(error);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // The status field ends where the reply time begins, so a long status (a server's reason, an
    // error with its address) is cut there; asked for its tooltip, a cut status shows it whole.
    // Whether it is cut is known only now, once the status bar has laid its fields out.
    if (watched == m_statusFields.status && event->type() == QEvent::ToolTip) {
        QLabel* status = m_statusFields.status;
        const QString text = status->text();
        if (status->fontMetrics().horizontalAdvance(text) > status->contentsRect().width())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, status);
        else
            QToolTip::hideText();
        return true;
    }
    if (watched == edCmd && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        std::optional<QString> recalled;
        if (key == Qt::Key_Up)
            recalled = m_history.older(edCmd->text());
        else if (key == Qt::Key_Down)
            recalled = m_history.newer();
        else
            return QWidget::eventFilter(watched, event);
        if (recalled)
            edCmd->setText(*recalled);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString TForm1::statusText() const
{
    return m_statusFields.status->text();
}

QString TForm1::replyTimeText() const
{
    return m_statusFields.replyTime->text();
}

void TForm1::setStatusText(const QString& text)
{
    m_statusFields.status->setText(text);
}
