#include "TForm1.h"

#include "ApplicationErrorDisplay.h"
#include "DialogueTexts.h"
#include "DialogueWorker.h"
#include "EnterPressesButton.h"
#include "LoginMethodBox.h"
#include "PasswordEchoStyle.h"
#include "SecretMask.h"
#include "TranscriptView.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>

#include <algorithm>
#include <utility>

#ifndef MAILSONDE_DEFAULT_HOST
#define MAILSONDE_DEFAULT_HOST "localhost"
#endif
#ifndef MAILSONDE_DEFAULT_LOGIN
#define MAILSONDE_DEFAULT_LOGIN "user@example.com"
#endif
#ifndef MAILSONDE_DEFAULT_PASSWORD
#define MAILSONDE_DEFAULT_PASSWORD ""
#endif

namespace {

// The window grows to the right of the classic 440 pixels by one column for the new controls,
// so that none of the classic controls moves.
constexpr int WindowWidth = 600;
constexpr int WindowHeight = 607;
constexpr int ColumnLeft = 444;
constexpr int ColumnWidth = 150;

// The window empties the feed at most once a frame, so a fast reply is shown in batches.
constexpr int FrameMs = 16;

// The window's font is a small sans serif of 13 pixels; where the classic face is missing, the
// families after it keep the same size and similar widths, so the captions fit their labels.
QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    return font;
}

QFont passwordFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Courier"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(13);
    return font;
}

template <typename Control>
Control* place(QWidget* parent, int left, int top, int width, int height)
{
    auto* control = new Control(parent);
    control->setGeometry(left, top, width, height);
    return control;
}

template <typename Control>
Control* captioned(QWidget* parent, const QString& caption, int left, int top, int width,
                   int height)
{
    auto* control = place<Control>(parent, left, top, width, height);
    control->setText(caption);
    return control;
}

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
    setWindowTitle(QStringLiteral("   Mailsonde"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(WindowWidth, WindowHeight);
    move(281, 15);
    setFont(windowFont());

    Label1 = captioned<QLabel>(this, tr("Host:"), 7, 12, 31, 16);
    Edit1 = captioned<QLineEdit>(this, QStringLiteral(MAILSONDE_DEFAULT_HOST), 48, 8, 145, 24);
    Label2 = captioned<QLabel>(this, tr("Port:"), 264, 13, 27, 16);
    Edit2 = captioned<QLineEdit>(this, QStringLiteral("8080"), 297, 8, 136, 24);
    Button1 = captioned<QPushButton>(this, tr("Connect"), 354, 66, 80, 26);
    Label3 = captioned<QLabel>(this, tr("Login:"), 5, 45, 36, 16);
    Edit3 = captioned<QLineEdit>(this, QStringLiteral(MAILSONDE_DEFAULT_LOGIN), 48, 40, 145, 24);
    Label4 = captioned<QLabel>(this, tr("Password:"), 228, 45, 63, 16);
    Edit4 =
        captioned<QLineEdit>(this, QStringLiteral(MAILSONDE_DEFAULT_PASSWORD), 296, 40, 137, 21);
    Label5 = captioned<QLabel>(this, tr("LogFile"), 16, 75, 53, 16);
    Memo1 = place<TranscriptView>(this, 8, 96, 425, 425);
    Label6 = captioned<QLabel>(this, tr("Команда:"), 8, 531, 60, 16);
    edCmd = captioned<QLineEdit>(this, QStringLiteral("QUIT"), 72, 528, 257, 24);
    btnCmd = captioned<QPushButton>(this, tr("Послать команду, получить ответ"), 8, 557, 321, 28);
    // The command's label keeps its place; a translation longer than the original may take the
    // room up to the command box rather than lose its last letters.
    if (const int needed = Label6->fontMetrics().horizontalAdvance(Label6->text());
        needed > Label6->width())
        Label6->resize(std::min(needed, edCmd->x() - Label6->x()), Label6->height());
    SB1 = place<QStatusBar>(this, 0, 590, WindowWidth, 17);
    placeNewControls();
    placeRunControls();

    // The controls keep their designer names as object names, so that they can be found by name.
    const std::pair<QWidget*, const char*> names[] = {
        {Label1, "Label1"},
        {Edit1, "Edit1"},
        {Label2, "Label2"},
        {Edit2, "Edit2"},
        {Button1, "Button1"},
        {Label3, "Label3"},
        {Edit3, "Edit3"},
        {Label4, "Label4"},
        {Edit4, "Edit4"},
        {SB1, "SB1"},
        {Memo1, "Memo1"},
        {Label5, "Label5"},
        {edCmd, "edCmd"},
        {Label6, "Label6"},
        {btnCmd, "btnCmd"},
        {cbTls, "cbTls"},
        {chkAcceptAnyCertificate, "chkAcceptAnyCertificate"},
        {btnDisconnect, "btnDisconnect"},
        {chkLogIn, "chkLogIn"},
        {btnStop, "btnStop"},
        {cbAuth, "cbAuth"},
        {btnCapa, "btnCapa"},
        {chkTimes, "chkTimes"}};
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1StringView(name));

    auto* echoStyle = new PasswordEchoStyle;
    echoStyle->setParent(this);
    Edit4->setStyle(echoStyle);
    Edit4->setEchoMode(QLineEdit::Password);
    Edit4->setFont(passwordFont());

    QFont headingFont = Label5->font();
    headingFont.setBold(true);
    Label5->setFont(headingFont);
    QPalette headingPalette = Label5->palette();
    headingPalette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label5->setPalette(headingPalette);

    m_statusField = new QLabel(SB1);
    SB1->addWidget(m_statusField, 1);
    m_replyTimeField = new QLabel(SB1);
    SB1->addPermanentWidget(m_replyTimeField);
    SB1->setSizeGripEnabled(false);

    for (QLabel* control : {Label1, Label2, Label3, Label4, Label5, Label6})
        control->setFocusPolicy(Qt::NoFocus);
    const QWidget* order[] = {Edit1,    Edit2,         cbTls,   chkAcceptAnyCertificate,
                              Button1,  btnDisconnect, Edit3,   Edit4,
                              chkLogIn, cbAuth,        btnCapa, chkTimes,
                              Memo1,    edCmd,         btnCmd,  btnStop};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));

    routeEnter();
    edCmd->installEventFilter(this);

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

void TForm1::placeNewControls()
{
    cbTls = place<QComboBox>(this, ColumnLeft, 8, ColumnWidth, 24);
    cbTls->addItem(tr("No TLS"), int(TlsMode::None));
    cbTls->addItem(tr("Implicit TLS (POP3S)"), int(TlsMode::Implicit));
    cbTls->addItem(QStringLiteral("STLS"), int(TlsMode::StartTls));
    cbTls->setAccessibleName(QStringLiteral("TLS"));
    chkAcceptAnyCertificate =
        captioned<QCheckBox>(this, tr("Accept any certificate"), ColumnLeft, 38, ColumnWidth, 24);
    chkAcceptAnyCertificate->setChecked(false);
    btnDisconnect = captioned<QPushButton>(this, tr("Disconnect"), ColumnLeft, 66, 80, 26);
    chkLogIn = captioned<QCheckBox>(this, tr("Log in"), ColumnLeft, 98, ColumnWidth, 24);
    chkLogIn->setChecked(true);
    btnStop = captioned<QPushButton>(this, tr("Stop"), 337, 557, 96, 28);
    // A button is named by its caption already; say it for the check boxes as well.
    for (QWidget* control :
         {static_cast<QWidget*>(chkAcceptAnyCertificate), static_cast<QWidget*>(chkLogIn)})
        control->setAccessibleName(static_cast<QAbstractButton*>(control)->text());
    btnStop->setEnabled(false);
    btnDisconnect->setEnabled(false);
    placeLoginControls();
}

void TForm1::placeLoginControls()
{
    // The method goes right under "Log in", the column's full width, since beside it the longest
    // name ("scram-sha-256") would be cut short.
    cbAuth = new LoginMethodBox(this, Label4, Edit4);
    cbAuth->setGeometry(ColumnLeft, 124, ColumnWidth, 24);
    btnCapa = captioned<QPushButton>(this, QStringLiteral("CAPA"), ColumnLeft, 154, 80, 26);
    btnCapa->setToolTip(tr("Ask the server what it can do"));
}

void TForm1::btnCapaClick()
{
    if (m_busy)
        return;
    submit(m_requests.capabilities());
}

void TForm1::placeRunControls()
{
    chkTimes = captioned<QCheckBox>(this, tr("Times"), ColumnLeft, 186, ColumnWidth, 24);
    chkTimes->setChecked(false);
    chkTimes->setAccessibleName(tr("Show times"));
    chkTimes->setToolTip(tr("After each command: the time to the reply's first byte "
                            "and to its end"));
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
            m_replyTimeField->setText(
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
    return m_statusField->text();
}

QString TForm1::replyTimeText() const
{
    return m_replyTimeField->text();
}

void TForm1::setStatusText(const QString& text)
{
    m_statusField->setText(text);
}
