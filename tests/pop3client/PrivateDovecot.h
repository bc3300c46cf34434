#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private dovecot POP3 server for end-to-end tests: its own configuration, base and state
// folders, log, passwd-file user and maildir, all in one temporary folder, listening on 127.0.0.1
// on a free port. It runs in the foreground as a child of the test and is stopped by its pid when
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

    // Writes the configuration and the mailbox and starts the server; waits at most waitMs for it
    // to accept connections. On failure returns false and leaves the reason in errorText().
    bool start(const QString& user, const QString& password, const QList<Message>& messages,
               int waitMs);

    quint16 port() const { return m_port; }
    QString errorText() const { return m_error; }

private:
    bool writeFiles(const QString& user, const QString& password, const QList<Message>& messages);
    bool waitUntilListening(int waitMs);
    void stop();

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
