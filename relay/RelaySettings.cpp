#include "RelaySettings.h"

#include "LogEncoding.h"
#include "PortText.h"
#include "SettingsFile.h"
#include "TLog.h"
#include "TMain.h"
#include "TlsError.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>

namespace {

const QString kLocalPort = QStringLiteral("Main/LocalPort");
const QString kRemoteAddress = QStringLiteral("Main/RemoteAddress");
const QString kRemotePort = QStringLiteral("Main/RemotePort");
const QString kMainPosition = QStringLiteral("Main/Position");
const QString kHex = QStringLiteral("Log/Debugstring");
const QString kLineMode = QStringLiteral("Log/LineMode");
const QString kWordWrap = QStringLiteral("Log/WordWrap");
const QString kEncoding = QStringLiteral("Log/Encoding");
const QString kLogPosition = QStringLiteral("Log/Position");
const QString kLogSize = QStringLiteral("Log/Size");
const QString kLocalTls = QStringLiteral("Tls/Local");
const QString kRemoteTls = QStringLiteral("Tls/Remote");
const QString kFollowStartTls = QStringLiteral("Tls/FollowStartTls");

// A host name is at most 253 characters; an address box may also hold a port or brackets.
constexpr qsizetype kMaxAddressLength = 300;
constexpr qsizetype kMaxPortLength = 64;

// A port as the listener and the connect would take it: a number up to 65535 or a known service.
bool usablePort(const QString& Text)
{
    return PortText::resolve(Text).status == PortText::Ok;
}

QAction* encodingItem(const TLog& Log, const QString& Name)
{
    for (QAction* item : Log.Encoding1->actions()) {
        if (item->text() == Name)
            return item;
    }
    return nullptr;
}

QString checkedEncoding(const TLog& Log)
{
    for (const QAction* item : Log.Encoding1->actions()) {
        if (item->isChecked())
            return item->text();
    }
    return QString();
}

bool knownEncoding(const QString& Name)
{
    for (const LogEncoding encoding : AllLogEncodings()) {
        if (LogEncodingName(encoding) == Name)
            return true;
    }
    return false;
}

} // namespace

RelaySettings::RelaySettings(const CommandLineOptions& Given, QObject* Parent)
    : QObject(Parent), file_(std::make_unique<SettingsFile>(QStringLiteral("trafficlens"))),
      given_(Given)
{
}

RelaySettings::~RelaySettings() = default;

QString RelaySettings::FileName() const
{
    return file_->fileName();
}

void RelaySettings::Apply(TMain& Main, TLog& Log)
{
    applyMain(Main);
    applyLog(Log);
}

void RelaySettings::applyMain(TMain& Main)
{
    if (const auto port = file_->text(kLocalPort, kMaxPortLength); port && usablePort(*port))
        Main.LocalPoort->setText(*port);
    // The address and its port go together, as --remote gives them.
    const auto address = file_->text(kRemoteAddress, kMaxAddressLength);
    const auto port = file_->text(kRemotePort, kMaxPortLength);
    if (address && !address->trimmed().isEmpty() && port && usablePort(*port)) {
        Main.RemoteAddr->setText(*address);
        Main.RemotePort->setText(*port);
    }
    WindowPlacement::restore(Main, file_->point(kMainPosition), std::nullopt);
}

void RelaySettings::applyLog(TLog& Log)
{
    if (file_->flag(kHex).value_or(false) != Log.Debugstring1->isChecked())
        Log.Debugstring1Click();
    if (file_->flag(kWordWrap).value_or(false) != Log.Wordwrap1->isChecked())
        Log.Wordwrap1Click();
    // The log reports the switch to the main window, which holds the mode.
    if (file_->flag(kLineMode).value_or(false) != Log.LineMode1->isChecked())
        Log.LineMode1Click();
    if (const auto name = file_->text(kEncoding, 64); name && knownEncoding(*name)) {
        if (QAction* item = encodingItem(Log, *name); item && !item->isChecked())
            item->trigger();
    }
    WindowPlacement::restore(Log, file_->point(kLogPosition), file_->size(kLogSize));
}

bool RelaySettings::Save(const TMain& Main, const TLog& Log)
{
    saveMain(Main);
    saveLog(Log);
    return file_->sync();
}

void RelaySettings::saveMain(const TMain& Main)
{
    // A box still holding what the command line put there keeps the value saved before.
    const QString localPort = Main.LocalPoort->text();
    if (given_.listenPort.isEmpty() || localPort != given_.listenPort)
        file_->setValue(kLocalPort, localPort);
    const QString address = Main.RemoteAddr->text();
    const QString port = Main.RemotePort->text();
    if (given_.remoteHost.isEmpty() || address != given_.remoteHost || port != given_.remotePort) {
        file_->setValue(kRemoteAddress, address);
        file_->setValue(kRemotePort, port);
    }
    file_->setValue(kMainPosition, Main.pos());
    // The TLS modes the command line gave are kept only once the user has chosen others in the
    // menu.
    const TlsSettings& tls = Main.TlsChoice();
    if (!given_.tlsModesGiven || tls.local != given_.tls.local || tls.remote != given_.tls.remote ||
        tls.upgrade != given_.tls.upgrade)
        NoteTls(tls);
}

void RelaySettings::saveLog(const TLog& Log)
{
    const bool hex = Log.Debugstring1->isChecked();
    if (!(given_.hex && hex))
        file_->setValue(kHex, hex);
    const bool lineMode = Log.LineMode1->isChecked();
    if (!(given_.lineMode && lineMode))
        file_->setValue(kLineMode, lineMode);
    file_->setValue(kWordWrap, Log.Wordwrap1->isChecked());
    if (const QString encoding = checkedEncoding(Log); !encoding.isEmpty())
        file_->setValue(kEncoding, encoding);
    file_->setValue(kLogPosition, Log.pos());
    file_->setValue(kLogSize, Log.size());
}

void RelaySettings::SaveOnClose(TMain* Main, TLog* Log)
{
    main_ = Main;
    log_ = Log;
    Main->installEventFilter(this);
    Log->installEventFilter(this);
}

bool RelaySettings::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::Close && (Watched == main_ || Watched == log_) && main_ && log_)
        Save(*main_, *log_);
    return QObject::eventFilter(Watched, Event);
}

TlsSettings RelaySettings::RememberedTls(const TlsSettings& Current) const
{
    TlsSettings tls = Current;
    // A side set to a mode the file never holds was chosen for this run and stays.
    if (tls.local != TlsSettings::Local::File) {
        const auto local = file_->text(kLocalTls, 16);
        if (local == QLatin1String("off"))
            tls.local = TlsSettings::Local::Off;
        else if (local == QLatin1String("generate"))
            tls.local = TlsSettings::Local::Generate;
    }
    if (tls.remote != TlsSettings::Remote::Any) {
        const auto remote = file_->text(kRemoteTls, 16);
        if (remote == QLatin1String("off")) {
            tls.remote = TlsSettings::Remote::Off;
            tls.remoteCaFile.clear();
            tls.remoteServerName.clear();
            tls.remoteCertificateFile.clear();
            tls.remoteKeyFile.clear();
        } else if (remote == QLatin1String("verify")) {
            tls.remote = TlsSettings::Remote::Verify;
        }
    }
    // Following STARTTLS needs TLS on both sides, as the menu has it.
    if (const auto follow = file_->flag(kFollowStartTls))
        tls.upgrade = *follow;
    if (!tls.localOn() || !tls.remoteOn())
        tls.upgrade = false;
    return tls;
}

void RelaySettings::NoteTls(const TlsSettings& Choice)
{
    if (Choice.local == TlsSettings::Local::Off)
        file_->setValue(kLocalTls, QStringLiteral("off"));
    else if (Choice.local == TlsSettings::Local::Generate)
        file_->setValue(kLocalTls, QStringLiteral("generate"));
    if (Choice.remote == TlsSettings::Remote::Off)
        file_->setValue(kRemoteTls, QStringLiteral("off"));
    else if (Choice.remote == TlsSettings::Remote::Verify)
        file_->setValue(kRemoteTls, QStringLiteral("verify"));
    // Following STARTTLS is kept with the sides it goes with: beside a side not written, the
    // next start would follow with a side the user did not choose.
    if (Choice.local != TlsSettings::Local::File && Choice.remote != TlsSettings::Remote::Any)
        file_->setValue(kFollowStartTls, Choice.upgrade);
}

void RelaySettings::ApplyTls(TMain& Main)
{
    const TlsSettings remembered = RememberedTls(Main.TlsChoice());
    if (remembered == Main.TlsChoice())
        return;
    try {
        Main.SetTlsSettings(remembered);
    } catch (const TlsError& e) {
        file_->tell(QStringLiteral("the remembered TLS modes are not used: ") + e.reason());
    }
}
