#include "FormLayout.h"

#include "LoginMethodBox.h"
#include "PasswordEchoStyle.h"
#include "TForm1.h"
#include "TranscriptView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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

FormLayout::StatusFields FormLayout::build(TForm1& form)
{
    StatusFields fields;

    form.setWindowTitle(QStringLiteral("   Mailsonde"));
    form.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowCloseButtonHint);
    form.setFixedSize(WindowWidth, WindowHeight);
    form.move(281, 15);
    form.setFont(windowFont());

    form.Label1 = captioned<QLabel>(&form, tr("Host:"), 7, 12, 31, 16);
    form.Edit1 =
        captioned<QLineEdit>(&form, QStringLiteral(MAILSONDE_DEFAULT_HOST), 48, 8, 145, 24);
    form.Label2 = captioned<QLabel>(&form, tr("Port:"), 264, 13, 27, 16);
    form.Edit2 = captioned<QLineEdit>(&form, QStringLiteral("8080"), 297, 8, 136, 24);
    form.Button1 = captioned<QPushButton>(&form, tr("Connect"), 354, 66, 80, 26);
    form.Label3 = captioned<QLabel>(&form, tr("Login:"), 5, 45, 36, 16);
    form.Edit3 =
        captioned<QLineEdit>(&form, QStringLiteral(MAILSONDE_DEFAULT_LOGIN), 48, 40, 145, 24);
    form.Label4 = captioned<QLabel>(&form, tr("Password:"), 228, 45, 63, 16);
    form.Edit4 =
        captioned<QLineEdit>(&form, QStringLiteral(MAILSONDE_DEFAULT_PASSWORD), 296, 40, 137, 21);
    form.Label5 = captioned<QLabel>(&form, tr("LogFile"), 16, 75, 53, 16);
    form.Memo1 = place<TranscriptView>(&form, 8, 96, 425, 425);
    form.Label6 = captioned<QLabel>(&form, tr("Команда:"), 8, 531, 60, 16);
    form.edCmd = captioned<QLineEdit>(&form, QStringLiteral("QUIT"), 72, 528, 257, 24);
    form.btnCmd =
        captioned<QPushButton>(&form, tr("Послать команду, получить ответ"), 8, 557, 321, 28);
    // The command's label keeps its place; a translation longer than the original may take the
    // room up to the command box rather than lose its last letters.
    if (const int needed = form.Label6->fontMetrics().horizontalAdvance(form.Label6->text());
        needed > form.Label6->width())
        form.Label6->resize(std::min(needed, form.edCmd->x() - form.Label6->x()),
                            form.Label6->height());
    form.SB1 = place<QStatusBar>(&form, 0, 590, WindowWidth, 17);
    placeNewControls(form);
    placeRunControls(form);

    // The controls keep their designer names as object names, so that they can be found by name.
    const std::pair<QWidget*, const char*> names[] = {
        {form.Label1, "Label1"},
        {form.Edit1, "Edit1"},
        {form.Label2, "Label2"},
        {form.Edit2, "Edit2"},
        {form.Button1, "Button1"},
        {form.Label3, "Label3"},
        {form.Edit3, "Edit3"},
        {form.Label4, "Label4"},
        {form.Edit4, "Edit4"},
        {form.SB1, "SB1"},
        {form.Memo1, "Memo1"},
        {form.Label5, "Label5"},
        {form.edCmd, "edCmd"},
        {form.Label6, "Label6"},
        {form.btnCmd, "btnCmd"},
        {form.cbTls, "cbTls"},
        {form.chkAcceptAnyCertificate, "chkAcceptAnyCertificate"},
        {form.btnDisconnect, "btnDisconnect"},
        {form.chkLogIn, "chkLogIn"},
        {form.btnStop, "btnStop"},
        {form.cbAuth, "cbAuth"},
        {form.btnCapa, "btnCapa"},
        {form.chkTimes, "chkTimes"}};
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1StringView(name));

    auto* echoStyle = new PasswordEchoStyle;
    echoStyle->setParent(&form);
    form.Edit4->setStyle(echoStyle);
    form.Edit4->setEchoMode(QLineEdit::Password);
    form.Edit4->setFont(passwordFont());

    QFont headingFont = form.Label5->font();
    headingFont.setBold(true);
    form.Label5->setFont(headingFont);
    QPalette headingPalette = form.Label5->palette();
    headingPalette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    form.Label5->setPalette(headingPalette);

    fields.status = new QLabel(form.SB1);
    form.SB1->addWidget(fields.status, 1);
    fields.replyTime = new QLabel(form.SB1);
    form.SB1->addPermanentWidget(fields.replyTime);
    form.SB1->setSizeGripEnabled(false);

    for (QLabel* control :
         {form.Label1, form.Label2, form.Label3, form.Label4, form.Label5, form.Label6})
        control->setFocusPolicy(Qt::NoFocus);
    const QWidget* order[] = {
        form.Edit1,    form.Edit2,         form.cbTls,   form.chkAcceptAnyCertificate,
        form.Button1,  form.btnDisconnect, form.Edit3,   form.Edit4,
        form.chkLogIn, form.cbAuth,        form.btnCapa, form.chkTimes,
        form.Memo1,    form.edCmd,         form.btnCmd,  form.btnStop};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
    return fields;
}

void FormLayout::placeNewControls(TForm1& form)
{
    form.cbTls = place<QComboBox>(&form, ColumnLeft, 8, ColumnWidth, 24);
    form.cbTls->addItem(tr("No TLS"), int(TlsMode::None));
    form.cbTls->addItem(tr("Implicit TLS (POP3S)"), int(TlsMode::Implicit));
    form.cbTls->addItem(QStringLiteral("STLS"), int(TlsMode::StartTls));
    form.cbTls->setAccessibleName(QStringLiteral("TLS"));
    form.chkAcceptAnyCertificate =
        captioned<QCheckBox>(&form, tr("Accept any certificate"), ColumnLeft, 38, ColumnWidth, 24);
    form.chkAcceptAnyCertificate->setChecked(false);
    form.btnDisconnect = captioned<QPushButton>(&form, tr("Disconnect"), ColumnLeft, 66, 80, 26);
    form.chkLogIn = captioned<QCheckBox>(&form, tr("Log in"), ColumnLeft, 98, ColumnWidth, 24);
    form.chkLogIn->setChecked(true);
    form.btnStop = captioned<QPushButton>(&form, tr("Stop"), 337, 557, 96, 28);
    // A button is named by its caption already; say it for the check boxes as well.
    for (QWidget* control : {static_cast<QWidget*>(form.chkAcceptAnyCertificate),
                             static_cast<QWidget*>(form.chkLogIn)})
        control->setAccessibleName(static_cast<QAbstractButton*>(control)->text());
    form.btnStop->setEnabled(false);
    form.btnDisconnect->setEnabled(false);
    placeLoginControls(form);
}

void FormLayout::placeLoginControls(TForm1& form)
{
    // The method goes right under "Log in", the column's full width, since beside it the longest
    // name ("scram-sha-256") would be cut short.
    form.cbAuth = new LoginMethodBox(&form, form.Label4, form.Edit4);
    form.cbAuth->setGeometry(ColumnLeft, 124, ColumnWidth, 24);
    form.btnCapa = captioned<QPushButton>(&form, QStringLiteral("CAPA"), ColumnLeft, 154, 80, 26);
    form.btnCapa->setToolTip(tr("Ask the server what it can do"));
}

void FormLayout::placeRunControls(TForm1& form)
{
    form.chkTimes = captioned<QCheckBox>(&form, tr("Times"), ColumnLeft, 186, ColumnWidth, 24);
    form.chkTimes->setChecked(false);
    form.chkTimes->setAccessibleName(tr("Show times"));
    form.chkTimes->setToolTip(tr("After each command: the time to the reply's first byte "
                                 "and to its end"));
}
