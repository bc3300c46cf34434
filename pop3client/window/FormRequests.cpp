#include "FormRequests.h"

#include "DialogueTexts.h"
#include "InputSafety.h"
#include "LoginMethodBox.h"
#include "TForm1.h"
#include "TextCharset.h"
#include "TranscriptView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <utility>

namespace {

QString characterName(char32_t c)
{
    return QStringLiteral("'%1' (U+%2)")
        .arg(QString::fromUcs4(&c, 1),
             QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
}

} // namespace

FormRequests::FormRequests(const TForm1& form, const ErrorDisplay& errorDisplay)
    : m_form(form), m_errorDisplay(errorDisplay)
{
}

void FormRequests::refuse(const QString& errorText) const
{
    if (m_errorDisplay)
        m_errorDisplay(errorText);
}

bool FormRequests::checkedLine(const QString& text, const QString& boxName, QString* line) const
{
    InputSafety::Checked checked =
        InputSafety::lineForWire(text, boxName, &DialogueTexts::translated);
    if (!checked.line) {
        refuse(checked.error);
        return false;
    }
    *line = std::move(*checked.line);
    return true;
}

bool FormRequests::encoded(const QString& text, bool secret, QByteArray* bytes) const
{
    const TextCharset charset = m_form.Memo1->charset();
    EncodedText result = encodeText(charset, text);
    if (!result.ok) {
        // The password's characters are never shown, not even the one that cannot be sent.
        const QString what =
            secret ? tr("A character of the password") : characterName(result.unencodable);
        refuse(tr("%1 cannot be written in %2: nothing was sent. Choose another "
                  "character set in the transcript's menu")
                   .arg(what, textCharsetName(charset)));
        return false;
    }
    *bytes = std::move(result.bytes);
    return true;
}

std::optional<DialogueRequest> FormRequests::connect(const QString& trustedCaFile) const
{
    DialogueRequest request;
    request.kind = DialogueRequest::Kind::Connect;
    request.hostText = m_form.Edit1->text();
    request.portText = m_form.Edit2->text();
    request.tlsMode = TlsMode(m_form.cbTls->currentData().toInt());
    request.acceptAnyCertificate = m_form.chkAcceptAnyCertificate->isChecked();
    request.trustedCaFile = trustedCaFile;
    request.login.logIn = m_form.chkLogIn->isChecked();
    request.login.method = m_form.cbAuth->method();
    request.login.hostShown = m_form.Edit1->text();
    if (request.login.logIn) {
        QString login;
        QString password;
        if (!checkedLine(m_form.Edit3->text(), tr("login"), &login) ||
            !checkedLine(m_form.Edit4->text(), tr("password"), &password) ||
            !encoded(login, false, &request.login.login) ||
            !encoded(password, true, &request.login.password))
            return std::nullopt;
        request.login.loginShown = login;
        request.login.passwordLength = password.toUcs4().size();
    }
    return request;
}

std::optional<DialogueRequest> FormRequests::command() const
{
    QString command;
    QByteArray bytes;
    if (!checkedLine(m_form.edCmd->text(), tr("command"), &command) ||
        !encoded(command, false, &bytes))
        return std::nullopt;
    DialogueRequest request;
    request.kind = DialogueRequest::Kind::Command;
    request.command = {command, std::move(bytes)};
    request.showTimes = m_form.chkTimes->isChecked();
    return request;
}

DialogueRequest FormRequests::capabilities() const
{
    DialogueRequest request;
    request.kind = DialogueRequest::Kind::Command;
    request.command = {DialogueTexts::CapaCommand, DialogueTexts::CapaCommand.toLatin1()};
    request.showTimes = m_form.chkTimes->isChecked();
    return request;
}

DialogueRequest FormRequests::disconnect() const
{
    DialogueRequest request;
    request.kind = DialogueRequest::Kind::Disconnect;
    request.showTimes = m_form.chkTimes->isChecked();
    return request;
}
