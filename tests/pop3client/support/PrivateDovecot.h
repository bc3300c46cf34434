#pragma once

#include "TestCertificates.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private dovecot POP3 server for end-to-end tests: its own configuration, base and state
// folders, log, passwd-file user and maildir, all in one temporary folder, listening on 127.0.0.1
// on a free port. With TLS it also offers STLS on that port and POP3S on a second one, with a
// server certificate from a test authority made in the same folder, and it listens on ::1 too
// when the system has it (the certificate does not name ::1, so that address fails the name
// check). It runs in the foreground as a child of the test and is stopped by its pid when
// this object goes, whatever the test's outcome, and the folder is removed with it.
class PrivateDovecot
{
public:
    struct Message
    {
        QByteArray fileName;
        QByteArray content;
    };

    PrivateDovecot();
    ~PrivateDovecot();

    PrivateDovecot(const PrivateDovecot&) = delete;
    PrivateDovecot& operator=(const PrivateDovecot&) = delete;

    // The dovecot binary, or an empty text when it is not installed.
    static QString executable();

    // Call before start(): makes the test certificates and turns TLS on.
    void enableTls() { m_tls = true; }
    // Call before start(): the login mechanisms offered, as dovecot names them ("plain" alone by
    // default). Naming "apop" puts a timestamp in the greeting.
    void setAuthMechanisms(const QByteArray& mechanisms) { m_mechanisms = mechanisms; }

    // Writes the configuration and the mailbox and starts the server; waits at most waitMs for it
    // to accept connections. On failure returns false and leaves the reason in errorText().
    bool start(const QString& user, const QString& password, const QList<Message>& messages,
               int waitMs);

    quint16 port() const { return m_port; }
    // With TLS: the POP3S port, the file of the authority that signed the server's certificate,
    // and whether the server also listens on ::1.
    quint16 pop3sPort() const { return m_pop3sPort; }
    QString caCertificateFile() const { return m_certificates.caCertificate; }
    bool listensOnIpv6() const { return m_ipv6; }
    QString errorText() const { return m_error; }

private:
    bool writeFiles(const QString& user, const QString& password, const QList<Message>& messages);
    bool waitUntilListening(quint16 port, const QDeadlineTimer& deadline);
    void stop();

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_tls = false;
    QByteArray m_mechanisms = "plain";
    bool m_ipv6 = false;
    quint16 m_pop3sPort = 0;
    TestCertificates m_certificates;
    QString m_error;
};
