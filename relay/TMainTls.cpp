// The TLS of the main window: the settings in force and the setup new pairs take, the TLS submenu
// and the key log item of the shared pop-up menu, and the captions that say where keys go.

#include "TMain.h"

#include "BoxReasonText.h"
#include "EntryWriter.h"
#include "ErrorBox.h"
#include "KeyLogFile.h"
#include "ProgramObjects.h"
#include "TLog.h"
#include "TlsError.h"
#include "TlsSetup.h"

#include <QActionGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMutexLocker>

void TMain::SetTlsSettings(const TlsSettings& Settings)
{
    std::shared_ptr<KeyLogFile> keyLog = environmentKeyLog_;
    if (const auto current = CurrentTls(); current && current->keyLog())
        keyLog = current->sharedKeyLog();
    std::shared_ptr<const TlsSetup> made = TlsSetup::make(Settings, keyLog);
    const bool keyLogChanged = Settings.keyLogFile != tlsChoice_.keyLogFile;
    {
        QMutexLocker lock(&tlsLock_);
        tls_ = std::move(made);
    }
    tlsChoice_ = Settings;
    if (keyLogChanged) {
        if (Settings.keyLogFile.isEmpty())
            WriteLogEntry(0, QByteArrayLiteral("Key log off"),
                          QByteArrayLiteral("Session keys are no longer written."));
        else
            WriteLogEntry(0, QByteArrayLiteral("Key log on"),
                          QStringLiteral("The session keys of both sides of every TLS pair are "
                                         "appended to %1.")
                              .arg(QDir::toNativeSeparators(Settings.keyLogFile))
                              .toUtf8());
    }
    showTlsChoice();
}

std::shared_ptr<const TlsSetup> TMain::CurrentTls() const
{
    QMutexLocker lock(&tlsLock_);
    return tls_;
}

void TMain::SetEnvironmentKeyLog(std::shared_ptr<KeyLogFile> File)
{
    environmentKeyLog_ = std::move(File);
}

void TMain::buildTlsMenu(QMenu* Menu)
{
    Menu->addSeparator();
    TlsMenu = Menu->addMenu(tr("&TLS"));
    auto radio = [this](QActionGroup* group, const QString& text) {
        QAction* item = TlsMenu->addAction(text);
        item->setCheckable(true);
        group->addAction(item);
        return item;
    };
    TlsMenu->addSection(tr("Local"));
    auto* local = new QActionGroup(TlsMenu);
    LocalTlsOff1 = radio(local, tr("&Off"));
    LocalTlsGenerate1 = radio(local, tr("&Generate a certificate"));
    LocalTlsFile1 = radio(local, tr("Certificate &file\u2026"));
    TlsMenu->addSection(tr("Remote"));
    auto* remote = new QActionGroup(TlsMenu);
    RemoteTlsOff1 = radio(remote, tr("O&ff"));
    RemoteTlsVerify1 = radio(remote, tr("&Verify"));
    RemoteTlsAny1 = radio(remote, tr("&Accept any certificate"));
    TlsMenu->addSeparator();
    FollowStartTls1 = TlsMenu->addAction(tr("Follow &STARTTLS"));
    FollowStartTls1->setCheckable(true);
    KeyLog1 = Menu->addAction(tr("&Key log\u2026"));
    KeyLog1->setCheckable(true);

    // Triggered, not toggled: the marks are set back from the settings in force after each
    // choice, and a refused choice must leave them as they were.
    connect(LocalTlsOff1, &QAction::triggered, this,
            [this] { chooseLocalTls(TlsSettings::Local::Off); });
    connect(LocalTlsGenerate1, &QAction::triggered, this,
            [this] { chooseLocalTls(TlsSettings::Local::Generate); });
    connect(LocalTlsFile1, &QAction::triggered, this,
            [this] { chooseLocalTls(TlsSettings::Local::File); });
    connect(RemoteTlsOff1, &QAction::triggered, this,
            [this] { chooseRemoteTls(TlsSettings::Remote::Off); });
    connect(RemoteTlsVerify1, &QAction::triggered, this,
            [this] { chooseRemoteTls(TlsSettings::Remote::Verify); });
    connect(RemoteTlsAny1, &QAction::triggered, this,
            [this] { chooseRemoteTls(TlsSettings::Remote::Any); });
    connect(FollowStartTls1, &QAction::triggered, this,
            [this](bool on) { chooseFollowStartTls(on); });
    connect(KeyLog1, &QAction::triggered, this, [this] { chooseKeyLog(); });
    showTlsChoice();
}

void TMain::showTlsChoice()
{
    if (TlsMenu) {
        const TlsSettings& s = tlsChoice_;
        LocalTlsOff1->setChecked(s.local == TlsSettings::Local::Off);
        LocalTlsGenerate1->setChecked(s.local == TlsSettings::Local::Generate);
        LocalTlsFile1->setChecked(s.local == TlsSettings::Local::File);
        RemoteTlsOff1->setChecked(s.remote == TlsSettings::Remote::Off);
        RemoteTlsVerify1->setChecked(s.remote == TlsSettings::Remote::Verify);
        RemoteTlsAny1->setChecked(s.remote == TlsSettings::Remote::Any);
        FollowStartTls1->setChecked(s.upgrade);
        KeyLog1->setChecked(!s.keyLogFile.isEmpty());
    }
    const QString suffix =
        tlsChoice_.keyLogFile.isEmpty()
            ? QString()
            : tr(" \u2013 keys to %1").arg(QDir::toNativeSeparators(tlsChoice_.keyLogFile));
    setWindowTitle(QStringLiteral("Trafficlens") + suffix);
    if (::Log)
        ::Log->SetCaptionSuffix(suffix);
}

void TMain::applyTlsChoice(const TlsSettings& Settings)
{
    try {
        SetTlsSettings(Settings);
    } catch (const TlsError& e) {
        // The box speaks the window's language; what reaches the log and standard error elsewhere
        // keeps the reason's own words.
        ShowErrorBox(BoxReasonText::translate(e.reason()));
    }
    showTlsChoice();
}

void TMain::chooseLocalTls(TlsSettings::Local Mode)
{
    TlsSettings next = tlsChoice_;
    next.local = Mode;
    if (Mode == TlsSettings::Local::File) {
        const QString certificate =
            QFileDialog::getOpenFileName(this, tr("Certificate chain (PEM)"), QString(),
                                         tr("PEM files (*.pem *.crt);;All files (*)"));
        if (certificate.isEmpty()) {
            showTlsChoice();
            return;
        }
        // Cancelling the second question means the key is in the certificate's file.
        const QString key = QFileDialog::getOpenFileName(
            this, tr("Key (PEM; cancel when it is in the certificate's file)"),
            QFileInfo(certificate).absolutePath(), tr("PEM files (*.pem *.key);;All files (*)"));
        next.localCertificateFile = certificate;
        next.localKeyFile = key;
    } else {
        next.localCertificateFile.clear();
        next.localKeyFile.clear();
    }
    // Following STARTTLS needs both sides: turning one off stops following.
    if (Mode == TlsSettings::Local::Off)
        next.upgrade = false;
    applyTlsChoice(next);
}

void TMain::chooseRemoteTls(TlsSettings::Remote Mode)
{
    TlsSettings next = tlsChoice_;
    next.remote = Mode;
    if (Mode == TlsSettings::Remote::Off) {
        next.upgrade = false;
        next.remoteCaFile.clear();
        next.remoteServerName.clear();
        next.remoteCertificateFile.clear();
        next.remoteKeyFile.clear();
    }
    applyTlsChoice(next);
}

void TMain::chooseFollowStartTls(bool On)
{
    TlsSettings next = tlsChoice_;
    next.upgrade = On;
    if (On && next.local == TlsSettings::Local::Off)
        next.local = TlsSettings::Local::Generate;
    if (On && next.remote == TlsSettings::Remote::Off)
        next.remote = TlsSettings::Remote::Verify;
    applyTlsChoice(next);
}

void TMain::chooseKeyLog()
{
    TlsSettings next = tlsChoice_;
    if (!next.keyLogFile.isEmpty()) {
        next.keyLogFile.clear();
    } else {
        // The file is appended to, never replaced, so an existing one is not a question.
        const QString file = QFileDialog::getSaveFileName(
            this, tr("Key log"), QString(), tr("Key logs (*.log *.txt);;All files (*)"), nullptr,
            QFileDialog::DontConfirmOverwrite);
        if (file.isEmpty()) {
            showTlsChoice();
            return;
        }
        next.keyLogFile = file;
    }
    applyTlsChoice(next);
}
