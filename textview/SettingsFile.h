#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

// The file where a program keeps what the user chose, from one run to the next: Qt's settings in
// their native form, which on Linux is an INI file under $XDG_CONFIG_HOME (by default ~/.config),
// named after the program, for example trafficlens/trafficlens.conf.
//
// Design. The file is the user's and may hold anything: an older version's keys, a value typed by
// hand, a half-written line. So nothing is taken from it as it stands; every read names the kind
// of value it wants and gets nothing for a value of any other kind, and the caller keeps its
// initial value for what is missing or wrong and goes on with the rest. Booleans are taken only as
// "true" or "false", since Qt's own conversion would read "abc" as true. Writes are collected and
// written by sync(); a file that cannot be read or written is told once on standard error and is
// never a reason to stop, and one that exists but cannot be read is never written over. The
// alternative, Qt's saveGeometry() and whole-object values, stores opaque bytes that a user cannot
// read or mend, and that could not be checked one value at a time.
class SettingsFile
{
public:
    // Program names both the folder and the file.
    explicit SettingsFile(const QString& Program);
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    QString fileName() const;

    // A text of at most MaxLength characters with no control character in it.
    std::optional<QString> text(const QString& Key, qsizetype MaxLength = 1024) const;
    std::optional<bool> flag(const QString& Key) const;
    std::optional<QPoint> point(const QString& Key) const;
    // A size of at least 1 x 1 and at most the largest a window may have.
    std::optional<QSize> size(const QString& Key) const;

    void setValue(const QString& Key, const QVariant& Value);
    // Writes what was set. False when the file cannot be written, which is told on standard error
    // the first time only.
    bool sync();

    // The largest width and height taken from the file: larger than any screen made so far.
    static constexpr int kMaxWindowExtent = 16384;

    // Writes one line on standard error: the program's name, then What.
    void tell(const QString& What);

private:
    std::unique_ptr<QSettings> settings_;
    QString program_;
    // The file exists but could not be opened: it is neither read nor written.
    bool unreadable_ = false;
    bool writeFailureTold_ = false;
};
