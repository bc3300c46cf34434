#include "TForm1.h"

#include "ApplicationError.h"
#include "ApplicationErrorDisplay.h"
#include "PasswordEchoStyle.h"
#include "Pop3Dialogue.h"
#include "StrToInt.h"
#include "TClientSocket.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextOption>

#include <exception>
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

QLabel* label(QWidget* parent, const QString& caption, int left, int top, int width, int height)
{
    auto* control = place<QLabel>(parent, left, top, width, height);
    control->setText(caption);
    return control;
}

QLineEdit* edit(QWidget* parent, const QString& text, int left, int top, int width, int height)
{
    auto* control = place<QLineEdit>(parent, left, top, width, height);
    control->setText(text);
    return control;
}

QPushButton* button(QWidget* parent, const QString& caption, int left, int top, int width,
                    int height)
{
    auto* control = place<QPushButton>(parent, left, top, width, height);
    control->setText(caption);
    return control;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    m_errorDisplay = [this](const QString& errorText) {
        ApplicationErrorDisplay::show(this, errorText);
    };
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
    setFixedSize(440, 607);
    move(281, 15);
    setFont(windowFont());

    Label1 = label(this, QStringLiteral("Host:"), 7, 12, 31, 16);
    Edit1 = edit(this, QStringLiteral(MAILSONDE_DEFAULT_HOST), 48, 8, 145, 24);
    Label2 = label(this, QStringLiteral("Port:"), 264, 13, 27, 16);
    Edit2 = edit(this, QStringLiteral("8080"), 297, 8, 136, 24);
    Button1 = button(this, QStringLiteral("Connect"), 354, 66, 80, 26);
    Label3 = label(this, QStringLiteral("Login:"), 5, 45, 36, 16);
    Edit3 = edit(this, QStringLiteral(MAILSONDE_DEFAULT_LOGIN), 48, 40, 145, 24);
    Label4 = label(this, QStringLiteral("Password:"), 228, 45, 63, 16);
    Edit4 = edit(this, QStringLiteral(MAILSONDE_DEFAULT_PASSWORD), 296, 40, 137, 21);
    Label5 = label(this, QStringLiteral("LogFile"), 16, 75, 53, 16);
    Memo1 = place<QPlainTextEdit>(this, 8, 96, 425, 425);
    Label6 = label(this, QStringLiteral("Команда:"), 8, 531, 60, 16);
    edCmd = edit(this, QStringLiteral("QUIT"), 72, 528, 257, 24);
    btnCmd = button(this, QStringLiteral("Послать команду, получить ответ"), 8, 557, 321, 28);
    SB1 = place<QStatusBar>(this, 0, 590, 440, 17);

    // The controls keep their designer names as object names, so that they can be found by name.
    const std::pair<QWidget*, const char*> names[] = {
        {Label1, "Label1"},   {Edit1, "Edit1"},   {Label2, "Label2"}, {Edit2, "Edit2"},
        {Button1, "Button1"}, {Label3, "Label3"}, {Edit3, "Edit3"},   {Label4, "Label4"},
        {Edit4, "Edit4"},     {SB1, "SB1"},       {Memo1, "Memo1"},   {Label5, "Label5"},
        {edCmd, "edCmd"},     {Label6, "Label6"}, {btnCmd, "btnCmd"}};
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

    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab moves on to the next control, as in the other boxes; Enter starts a new line.
    Memo1->setTabChangesFocus(true);

    m_statusField = new QLabel(SB1);
    SB1->addWidget(m_statusField, 1);
    SB1->setSizeGripEnabled(false);

    for (QWidget* control : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
                             static_cast<QWidget*>(Label3), static_cast<QWidget*>(Label4),
                             static_cast<QWidget*>(Label5), static_cast<QWidget*>(Label6)})
        control->setFocusPolicy(Qt::NoFocus);
    QWidget::setTabOrder(Edit1, Edit2);
    QWidget::setTabOrder(Edit2, Button1);
    QWidget::setTabOrder(Button1, Edit3);
    QWidget::setTabOrder(Edit3, Edit4);
    QWidget::setTabOrder(Edit4, Memo1);
    QWidget::setTabOrder(Memo1, edCmd);
    QWidget::setTabOrder(edCmd, btnCmd);

    // btnCmd is the window's default button: Enter in any single-line box clicks it. Outside a
    // dialog Qt leaves that to the window, so each box forwards its Enter.
    btnCmd->setDefault(true);
    for (QLineEdit* box : {Edit1, Edit2, Edit3, Edit4, edCmd})
        connect(box, &QLineEdit::returnPressed, btnCmd, &QPushButton::click);

    connect(Button1, &QPushButton::clicked, this, [this] { runHandler(&TForm1::Button1Click); });
    connect(btnCmd, &QPushButton::clicked, this, [this] { runHandler(&TForm1::btnCmdClick); });
}

void TForm1::runHandler(void (TForm1::*handler)())
{
    try {
        (this->*handler)();
    } catch (const ApplicationError& error) {
        m_errorDisplay(error.text());
    } catch (const std::exception& error) {
        m_errorDisplay(QString::fromLocal8Bit(error.what()));
    }
}

void TForm1::FormCreate()
{
    ClientSocket1 = new TClientSocket(this);
    ClientSocket1->OnConnect = [this](TClientSocket& Socket) { ClientSocket1Connect(Socket); };
    ClientSocket1->setActive(false);
    ClientSocket1->setClientType(TClientSocket::ctBlocking);
    ClientSocket1->setPort(0);
    m_dialogue = std::make_unique<Pop3Dialogue>(*this, *ClientSocket1);
}

void TForm1::FormDestroy()
{
    // The stream goes first, then the connection is closed without a word to the server.
    if (m_dialogue)
        m_dialogue->releaseStream();
    m_dialogue.reset();
    if (ClientSocket1) {
        ClientSocket1->Close();
        delete ClientSocket1;
        ClientSocket1 = nullptr;
    }
}

void TForm1::Button1Click()
{
    ClientSocket1->setHost(Edit1->text());
    const int port = StrToInt(Edit2->text());
    if (port < 1 || port > 65535) {
        throw ApplicationError(
            QStringLiteral("%1 is not a port to connect to: a port is a number from 1 to 65535")
                .arg(port));
    }
    ClientSocket1->setPort(port);
    ClientSocket1->Open();
}

void TForm1::ClientSocket1Connect(TClientSocket& Socket)
{
    m_dialogue->ClientSocket1Connect(Socket);
}

void TForm1::btnCmdClick()
{
    m_dialogue->btnCmdClick();
}

void TForm1::setReplyWait(int ms)
{
    m_dialogue->setReplyWait(ms);
}

void TForm1::setStreamTimeout(int ms)
{
    m_dialogue->setStreamTimeout(ms);
}

QString TForm1::statusText() const
{
    return m_statusField->text();
}

void TForm1::appendTranscriptLine(const QString& line)
{
    Memo1->appendPlainText(line);
}

void TForm1::clearTranscript()
{
    Memo1->clear();
}

void TForm1::setStatusText(const QString& text)
{
    m_statusField->setText(text);
}

QString TForm1::loginText() const
{
    return Edit3->text();
}

QString TForm1::passwordText() const
{
    return Edit4->text();
}

QString TForm1::commandText() const
{
    return edCmd->text();
}
