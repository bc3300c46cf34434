#include "PrivateDovecot.h"

#include "FreePort.h"
#include "LoopbackListener.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ftw.h>

namespace {

// The system user that owns the test mailbox when the test runs as root: dovecot refuses to run
// mail processes as root, so they run as its own unprivileged internal user instead.
constexpr char RootMailUser[] = "dovecot";

uid_t g_chownUid = 0;
gid_t g_chownGid = 0;

int chownEntry(const char* path, const struct stat*, int, FTW*)
{
    return ::lchown(path, g_chownUid, g_chownGid);
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

} // namespace

PrivateDovecot::PrivateDovecot() = default;

PrivateDovecot::~PrivateDovecot()
{
    stop();
}

QString PrivateDovecot::executable()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    if (found.isEmpty()) {
        found = QStandardPaths::findExecutable(
            QStringLiteral("dovecot"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    }
    return found;
}

bool PrivateDovecot::writeFiles(const QString& user, const QString& password,
                                const QList<Message>& messages)
{
    const QDir root(m_folder.path());
    for (const char* sub :
         {"base", "state", "mail/Maildir/cur", "mail/Maildir/new", "mail/Maildir/tmp"}) {
        if (!root.mkpath(QString::fromLatin1(sub))) {
            m_error = QStringLiteral("cannot create the folder %1").arg(QString::fromLatin1(sub));
            return false;
        }
    }
    for (const Message& message : messages) {
        if (!writeFile(root.filePath("mail/Maildir/new/" + QString::fromLatin1(message.fileName)),
                       message.content)) {
            m_error = QStringLiteral("cannot write a test message");
            return false;
        }
    }
    if (!writeFile(root.filePath("passwd"),
                   user.toUtf8() + ":{PLAIN}" + password.toUtf8() + "::::::\n")) {
        m_error = QStringLiteral("cannot write the passwd-file");
        return false;
    }

    const bool asRoot = ::geteuid() == 0;
    QByteArray serviceUser;
    QByteArray serviceGroup;
    QByteArray loginUser;
    uid_t mailUid = ::geteuid();
    gid_t mailGid = ::getegid();
    if (asRoot) {
        const passwd* account = ::getpwnam(RootMailUser);
        if (!account) {
            m_error = QStringLiteral("the system user %1 is missing").arg(RootMailUser);
            return false;
        }
        mailUid = account->pw_uid;
        mailGid = account->pw_gid;
        serviceUser = RootMailUser;
        const group* serviceGroupEntry = ::getgrgid(mailGid);
        serviceGroup = serviceGroupEntry ? QByteArray(serviceGroupEntry->gr_name) : serviceUser;
        loginUser = ::getpwnam("dovenull") ? QByteArray("dovenull") : serviceUser;
        // The unprivileged processes must reach the mailbox, and the folder must let them in.
        g_chownUid = mailUid;
        g_chownGid = mailGid;
        if (::nftw(QFile::encodeName(root.filePath("mail")).constData(), chownEntry, 16,
                   FTW_PHYS) != 0 ||
            !QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadGroup |
                                                        QFile::ExeGroup | QFile::ReadOther |
                                                        QFile::ExeOther)) {
            m_error = QStringLiteral("cannot hand the mailbox to the mail user");
            return false;
        }
    } else {
        const passwd* account = ::getpwuid(mailUid);
        const group* groupEntry = ::getgrgid(mailGid);
        if (!account || !groupEntry) {
            m_error = QStringLiteral("cannot look up the current user");
            return false;
        }
        serviceUser = account->pw_name;
        serviceGroup = groupEntry->gr_name;
        loginUser = serviceUser;
    }

    m_port = freeLoopbackPort();
    QByteArray addresses = "127.0.0.1";
    if (m_tls) {
        if (!m_certificates.make(m_folder.path(), &m_error))
            return false;
        m_pop3sPort = freeLoopbackPort();
        m_ipv6 = LoopbackListener(LoopbackListener::Family::IPv6).isValid();
        if (m_ipv6)
            addresses += ", ::1";
    }
    const QByteArray folder = QFile::encodeName(m_folder.path());
    QByteArray config;
    config += "base_dir = " + folder + "/base\n";
    config += "state_dir = " + folder + "/state\n";
    config += "log_path = " + folder + "/dovecot.log\n";
    config += "instance_name = mailsonde-test\n";
    config += "protocols = pop3\n";
    config += "listen = " + addresses + "\n";
    if (m_tls) {
        config += "ssl = yes\n";
        config += "ssl_cert = <" + QFile::encodeName(m_certificates.serverCertificate) + "\n";
        config += "ssl_key = <" + QFile::encodeName(m_certificates.serverKey) + "\n";
    } else {
        config += "ssl = no\n";
    }
    config += "disable_plaintext_auth = no\n";
    config += "auth_mechanisms = " + m_mechanisms + "\n";
    config += "default_login_user = " + loginUser + "\n";
    config += "default_internal_user = " + serviceUser + "\n";
    config += "default_internal_group = " + serviceGroup + "\n";
    config += "first_valid_uid = 1\n";
    config += "mail_location = maildir:" + folder + "/mail/Maildir\n";
    config += "passdb {\n  driver = passwd-file\n  args = " + folder + "/passwd\n}\n";
    config += "userdb {\n  driver = static\n  args = uid=" + QByteArray::number(mailUid) +
              " gid=" + QByteArray::number(mailGid) + " home=" + folder + "/mail\n}\n";
    config += "service pop3-login {\n";
    config += "  inet_listener pop3 {\n    address = " + addresses +
              "\n    port = " + QByteArray::number(m_port) + "\n  }\n";
    if (m_tls) {
        config += "  inet_listener pop3s {\n    address = " + addresses +
                  "\n    port = " + QByteArray::number(m_pop3sPort) + "\n    ssl = yes\n  }\n";
    }
    // Without root there is nothing to chroot with; as root the login process keeps its jail.
    if (!asRoot)
        config += "  chroot =\n";
    config += "}\n";
    if (!asRoot) {
        config += "service anvil {\n  chroot =\n}\n";
        config += "service auth-worker {\n  user = " + serviceUser + "\n}\n";
        config += "service auth {\n  user = " + serviceUser + "\n}\n";
    }
    if (!writeFile(root.filePath("dovecot.conf"), config)) {
        m_error = QStringLiteral("cannot write the configuration");
        return false;
    }
    return true;
}

bool PrivateDovecot::start(const QString& user, const QString& password,
                           const QList<Message>& messages, int waitMs)
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    if (!writeFiles(user, password, messages))
        return false;

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(executable(), {QStringLiteral("-F"), QStringLiteral("-c"),
                                   QDir(m_folder.path()).filePath(QStringLiteral("dovecot.conf"))});
    if (!m_process.waitForStarted(waitMs)) {
        m_error = QStringLiteral("dovecot did not start: %1").arg(m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(waitMs);
    if (!waitUntilListening(m_port, deadline) ||
        (m_tls && !waitUntilListening(m_pop3sPort, deadline))) {
        QFile log(QDir(m_folder.path()).filePath(QStringLiteral("dovecot.log")));
        const QByteArray logText = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        m_error =
            QStringLiteral("dovecot does not accept connections on port %1; its output: %2 %3")
                .arg(m_port)
                .arg(QString::fromLocal8Bit(m_process.readAll()), QString::fromLocal8Bit(logText));
        return false;
    }
    return true;
}

bool PrivateDovecot::waitUntilListening(quint16 port, const QDeadlineTimer& deadline)
{
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running)
            return false;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        QThread::msleep(50);
    }
    return false;
}

void PrivateDovecot::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // QProcess signals its own child by pid: SIGTERM first, which lets dovecot stop its helpers,
    // then SIGKILL if it has not gone within a bounded time.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
