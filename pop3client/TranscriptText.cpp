#include "TranscriptText.h"

QString transcriptText(QByteArrayView bytes)
{
    const QString decoded = QString::fromUtf8(bytes);
    QString shown;
    shown.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded.at(i);
        if (c == QChar(u'\0')) {
            shown.append(QChar(0x2400));
        } else if (c == QChar(u'\r')) {
            if (i + 1 < decoded.size() && decoded.at(i + 1) == QChar(u'\n')) {
                shown.append(QChar(u'\n'));
                ++i;
            } else {
                shown.append(QChar(0x240D));
            }
        } else {
            shown.append(c);
        }
    }
    return shown;
}
