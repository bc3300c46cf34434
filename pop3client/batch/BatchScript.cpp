#include "BatchScript.h"

#include "ReplyFraming.h"

#include <QStringDecoder>

namespace BatchScript {

namespace {

bool isComment(const QString& line)
{
    const QString trimmed = line.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(u'#');
}

} // namespace

Parsed parse(const QByteArray& script, TextCharset charset)
{
    Parsed parsed;
    const QList<QByteArray> lines = script.split('\n');
    qsizetype quitLine = 0;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QByteArray raw = lines.at(index);
        if (raw.endsWith('\r'))
            raw.chop(1);
        const qsizetype number = index + 1;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString line = decoder(raw);
        if (decoder.hasError()) {
            parsed.error = QStringLiteral("Line %1 of the script is not UTF-8").arg(number);
            return parsed;
        }
        if (isComment(line))
            continue;
        if (quitLine > 0) {
            parsed.error = QStringLiteral("Line %1 of the script comes after the QUIT of line %2, "
                                          "after which the server closes the connection")
                               .arg(number)
                               .arg(quitLine);
            return parsed;
        }
        EncodedText encoded = encodeText(charset, line);
        if (!encoded.ok) {
            parsed.error = QStringLiteral("Line %1 of the script holds U+%2, which %3 cannot write")
                               .arg(number)
                               .arg(QString::number(uint(encoded.unencodable), 16)
                                        .toUpper()
                                        .rightJustified(4, u'0'),
                                    textCharsetName(charset));
            return parsed;
        }
        if (line.contains(u'\r')) {
            parsed.error = QStringLiteral("Line %1 of the script holds a CR inside it").arg(number);
            return parsed;
        }
        if (ReplyFraming::endsSession(encoded.bytes))
            quitLine = number;
        parsed.commands.append({line, std::move(encoded.bytes)});
    }
    parsed.endsWithQuit = quitLine > 0;
    return parsed;
}

} // namespace BatchScript
