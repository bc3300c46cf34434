#pragma once

#include <QByteArrayView>
#include <QMutex>
#include <QString>

struct ssl_ctx_st;

// The file the session keys of both sides go to, one line per secret in the NSS key-log format
// that packet analysers read ("CLIENT_RANDOM <random> <secret>", "CLIENT_HANDSHAKE_TRAFFIC_SECRET
// ...", as the library hands them to its key-log callback).
//
// It is opened with O_APPEND, so that several programs (a browser and the relay given the same
// SSLKEYLOGFILE) add to it without overwriting one another, O_NOFOLLOW, so that a symbolic link
// planted under the name is refused, and O_CLOEXEC; a new file is created 0600. An existing file
// is used only when the rule for files that hold secrets allows it (see PrivateFile): one that
// its group or others may read, or that another user owns, is refused with the reason, since the
// keys would decrypt every session written to it.
//
// Pairs on several relay threads append at once. Each line goes out in one write() under a mutex,
// so lines of this process never interleave, and O_APPEND places each write whole at the end for
// other processes. A failed write is counted, never thrown: nothing in the key log may stop a
// handshake or a pair. A queue and a writer thread of its own were rejected: a line is about 200
// bytes, written a few times per handshake, so a direct write costs less than the hand-over.
class KeyLogFile
{
public:
    // Opens or creates path. Throws a TlsError whose reason names the file and why it is refused.
    explicit KeyLogFile(const QString& path);
    ~KeyLogFile();
    KeyLogFile(const KeyLogFile&) = delete;
    KeyLogFile& operator=(const KeyLogFile&) = delete;

    // Appends one line (a line end is added). Returns false when it could not be written whole.
    bool append(QByteArrayView line) noexcept;

    // Makes every connection of the context write its keys here. The file must outlive the
    // context and every connection made from it.
    void attachTo(ssl_ctx_st* context);

    QString path() const { return m_path; }
    int failedWrites() const;

private:
    QString m_path;
    int m_descriptor = -1;
    mutable QMutex m_mutex;
    int m_failedWrites = 0;
};
