#include "FormSettings.h"

#include "LoginMethodBox.h"
#include "ServicePort.h"
#include "SettingsFile.h"
#include "TForm1.h"
#include "WindowPlacement.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>

namespace {

const QString kHost = QStringLiteral("Connection/Host");
const QString kPort = QStringLiteral("Connection/Port");
const QString kTls = QStringLiteral("Connection/Tls");
const QString kLoginMethod = QStringLiteral("Connection/LoginMethod");
const QString kLogin = QStringLiteral("Connection/Login");
const QString kPosition = QStringLiteral("Window/Position");

// A host name is at most 253 characters; an IPv6 address in brackets with a zone fits as well.
constexpr qsizetype kMaxHostLength = 300;
constexpr qsizetype kMaxPortLength = 64;
constexpr qsizetype kMaxLoginLength = 1024;

// The names --tls takes, which are also what the file holds.
QString tlsName(TlsMode Mode)
{
    switch (Mode) {
    case TlsMode::None:
        break;
    case TlsMode::Implicit:
        return QStringLiteral("implicit");
    case TlsMode::StartTls:
        return QStringLiteral("stls");
    }
    return QStringLiteral("none");
}

std::optional<TlsMode> tlsFromName(const QString& Name)
{
    for (const TlsMode mode : {TlsMode::None, TlsMode::Implicit, TlsMode::StartTls}) {
        if (tlsName(mode) == Name)
            return mode;
    }
    return std::nullopt;
}

TlsMode tlsOf(const TForm1& Form)
{
    return TlsMode(Form.cbTls->currentData().toInt());
}

} // namespace

FormSettings::FormSettings(const CommandLineOptions::ConnectionFields& Given, QObject* Parent)
    : QObject(Parent), m_file(std::make_unique<SettingsFile>(QStringLiteral("mailsonde"))),
      m_given(Given)
{
}

FormSettings::~FormSettings() = default;

QString FormSettings::fileName() const
{
    return m_file->fileName();
}

void FormSettings::apply(TForm1& Form)
{
    // A host as --host takes it: no blank inside, nothing empty.
    if (const auto host = m_file->text(kHost, kMaxHostLength);
        host && !host->isEmpty() && !host->contains(u' '))
        Form.Edit1->setText(*host);
    if (const auto port = m_file->text(kPort, kMaxPortLength); port && portFromText(*port))
        Form.Edit2->setText(*port);
    if (const auto name = m_file->text(kTls, 16)) {
        if (const auto mode = tlsFromName(*name)) {
            const int index = Form.cbTls->findData(int(*mode));
            if (index >= 0)
                Form.cbTls->setCurrentIndex(index);
        }
    }
    if (const auto name = m_file->text(kLoginMethod, 32)) {
        if (const auto method = LoginMethods::fromName(*name))
            Form.cbAuth->setMethod(*method);
    }
    // An empty login is a choice as well: the user may log in with a method that takes none.
    if (const auto login = m_file->text(kLogin, kMaxLoginLength))
        Form.Edit3->setText(*login);
    WindowPlacement::restore(Form, m_file->point(kPosition), std::nullopt);
}

bool FormSettings::save(const TForm1& Form)
{
    // A box still holding what the command line put there keeps the value saved before.
    const auto write = [this](const QString& key, const auto& given, const auto& value,
                              const QString& text) {
        if (!given || *given != value)
            m_file->setValue(key, text);
    };
    write(kHost, m_given.host, Form.Edit1->text(), Form.Edit1->text());
    write(kPort, m_given.port, Form.Edit2->text(), Form.Edit2->text());
    write(kTls, m_given.tls, tlsOf(Form), tlsName(tlsOf(Form)));
    write(kLoginMethod, m_given.method, Form.cbAuth->method(),
          LoginMethods::name(Form.cbAuth->method()));
    write(kLogin, m_given.login, Form.Edit3->text(), Form.Edit3->text());
    m_file->setValue(kPosition, Form.pos());
    return m_file->sync();
}

void FormSettings::saveOnClose(TForm1* Form)
{
    m_form = Form;
    Form->installEventFilter(this);
}

bool FormSettings::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::Close && m_form && Watched == m_form)
        save(*m_form);
    return QObject::eventFilter(Watched, Event);
}
