#include "SettingsFile.h"

#include <QSettings>

#include <cstdio>

SettingsFile::SettingsFile(const QString& Program)
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, Program,
                                            Program)),
      program_(Program)
{
    // QSettings reads the file when it is made. A file it could not open at all is not written
    // over either, since what it holds is the user's and could not be looked at; lines it could
    // not make sense of are dropped when the file is next written, and the rest is used.
    switch (settings_->status()) {
    case QSettings::NoError:
        break;
    case QSettings::AccessError:
        unreadable_ = true;
        tell(QStringLiteral("the settings in %1 cannot be read; the initial values are used and "
                            "the file is left as it is")
                 .arg(fileName()));
        break;
    case QSettings::FormatError:
        tell(QStringLiteral("some lines of the settings in %1 cannot be read; the initial values "
                            "are used for them")
                 .arg(fileName()));
        break;
    }
}

SettingsFile::~SettingsFile() = default;

QString SettingsFile::fileName() const
{
    return settings_->fileName();
}

std::optional<QString> SettingsFile::text(const QString& Key, qsizetype MaxLength) const
{
    const QVariant value = settings_->value(Key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() > MaxLength)
        return std::nullopt;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Other_Surrogate)
            return std::nullopt;
    }
    return text;
}

std::optional<bool> SettingsFile::flag(const QString& Key) const
{
    // A value set in this process is still the bool it was set as; read from the file, it is the
    // text Qt wrote for it.
    const QVariant stored = settings_->value(Key);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    const std::optional<QString> value = text(Key, 5);
    if (value == QLatin1String("true"))
        return true;
    if (value == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<QPoint> SettingsFile::point(const QString& Key) const
{
    const QVariant value = settings_->value(Key);
    if (value.typeId() != QMetaType::QPoint)
        return std::nullopt;
    const QPoint point = value.toPoint();
    // Far beyond any desktop; a coordinate of this size is a damaged value, not a place.
    if (qAbs(point.x()) > 4 * kMaxWindowExtent || qAbs(point.y()) > 4 * kMaxWindowExtent)
        return std::nullopt;
    return point;
}

std::optional<QSize> SettingsFile::size(const QString& Key) const
{
    const QVariant value = settings_->value(Key);
    if (value.typeId() != QMetaType::QSize)
        return std::nullopt;
    const QSize size = value.toSize();
    if (size.width() < 1 || size.height() < 1 || size.width() > kMaxWindowExtent ||
        size.height() > kMaxWindowExtent)
        return std::nullopt;
    return size;
}

void SettingsFile::setValue(const QString& Key, const QVariant& Value)
{
    // Nothing is set in a file that could not be read, so that not even the settings object's own
    // write at its end replaces it.
    if (!unreadable_)
        settings_->setValue(Key, Value);
}

bool SettingsFile::sync()
{
    bool written = false;
    if (!unreadable_) {
        settings_->sync();
        // A format error here is the file read again before the write, which still took place;
        // only an access error means the file was not written.
        written = settings_->status() != QSettings::AccessError;
    }
    if (!written && !writeFailureTold_) {
        writeFailureTold_ = true;
        tell(QStringLiteral("the settings cannot be saved to %1").arg(fileName()));
    }
    return written;
}

void SettingsFile::tell(const QString& What)
{
    const QByteArray line = (program_ + QStringLiteral(": ") + What + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
