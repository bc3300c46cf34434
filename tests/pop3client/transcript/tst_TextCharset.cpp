#include "TextCharset.h"
#include "TranscriptText.h"

#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(TextCharset)

class tst_TextCharset : public QObject
{
    Q_OBJECT

private slots:
    void namesInMenuOrder();
    void everyByteShowsDistinctly_data();
    void everyByteShowsDistinctly();
    void knownBytes_data();
    void knownBytes();
    void eightBitRoundTrip_data();
    void eightBitRoundTrip();
    void encodes_data();
    void encodes();
};

namespace {

void addEveryCharset()
{
    QTest::addColumn<TextCharset>("charset");
    for (const TextCharset charset : allTextCharsets())
        QTest::newRow(qPrintable(textCharsetName(charset))) << charset;
}

// Nothing shown may be a character that a text view applies or hides; the soft hyphen, which
// does neither, shows as itself.
bool isVisible(const QString& shown)
{
    for (const QChar c : shown) {
        if (c == QChar(0x00AD))
            continue;
        switch (c.category()) {
        case QChar::Other_Format:
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            if (c != u'\n')
                return false;
            break;
        case QChar::Separator_Space:
            if (c != u' ')
                return false;
            break;
        default:
            break;
        }
    }
    return !shown.isEmpty();
}

} // namespace

void tst_TextCharset::namesInMenuOrder()
{
    QStringList names;
    for (const TextCharset charset : allTextCharsets())
        names << textCharsetName(charset);
    QCOMPARE(names, QStringList({"UTF-8", "Windows-1251", "KOI8-R", "Windows-1252", "ISO-8859-1"}));
}

void tst_TextCharset::everyByteShowsDistinctly_data()
{
    addEveryCharset();
}

void tst_TextCharset::everyByteShowsDistinctly()
{
    QFETCH(TextCharset, charset);
    QSet<QString> seen;
    for (int byte = 0; byte < 256; ++byte) {
        const QByteArray bytes(1, char(byte));
        const QString shown = transcriptText(bytes, charset);
        QVERIFY2(isVisible(shown), qPrintable(QString::number(byte, 16)));
        QVERIFY2(!seen.contains(shown), qPrintable(QString::number(byte, 16)));
        seen.insert(shown);
        // Each byte is one shown unit, and the cells agree with its text (these are all in the
        // basic plane).
        if (byte != '\n')
            QCOMPARE(shownCells(charset, bytes), qint64(shown.size()));
    }
}

void tst_TextCharset::knownBytes_data()
{
    QTest::addColumn<TextCharset>("charset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("1251 Cyrillic")
        << TextCharset::Windows1251 << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2")
        << QStringLiteral("Привет");
    QTest::newRow("1251 Ё and №") << TextCharset::Windows1251 << QByteArray("\xa8\xb9")
                                  << QStringLiteral("Ё№");
    QTest::newRow("1251 undefined 0x98")
        << TextCharset::Windows1251 << QByteArray("\x98") << QStringLiteral("\\x98");
    QTest::newRow("KOI8-R Cyrillic")
        << TextCharset::Koi8R << QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4") << QStringLiteral("Привет");
    QTest::newRow("KOI8-R box drawing")
        << TextCharset::Koi8R << QByteArray("\x80\x9f") << QStringLiteral("─÷");
    QTest::newRow("KOI8-R no-break space")
        << TextCharset::Koi8R << QByteArray("\x9a") << QStringLiteral("<U+00A0>");
    QTest::newRow("1252 euro and quotes")
        << TextCharset::Windows1252 << QByteArray("\x80\x93\x94") << QStringLiteral("€“”");
    QTest::newRow("1252 undefined bytes")
        << TextCharset::Windows1252 << QByteArray("\x81\x8d\x8f\x90\x9d")
        << QStringLiteral("\\x81\\x8D\\x8F\\x90\\x9D");
    QTest::newRow("Latin-1 letters")
        << TextCharset::Latin1 << QByteArray("caf\xe9") << QStringLiteral("café");
    QTest::newRow("Latin-1 C1 control")
        << TextCharset::Latin1 << QByteArray("\x85") << QStringLiteral("<U+0085>");
    QTest::newRow("soft hyphen") << TextCharset::Latin1 << QByteArray("\xad")
                                 << QString(QChar(0x00AD));
    QTest::newRow("8-bit NUL") << TextCharset::Koi8R << QByteArray("\0", 1)
                               << QStringLiteral("\\x00");
}

void tst_TextCharset::knownBytes()
{
    QFETCH(TextCharset, charset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(transcriptText(bytes, charset), shown);
}

void tst_TextCharset::eightBitRoundTrip_data()
{
    QTest::addColumn<TextCharset>("charset");
    for (const TextCharset charset : allTextCharsets()) {
        if (charset != TextCharset::Utf8)
            QTest::newRow(qPrintable(textCharsetName(charset))) << charset;
    }
}

void tst_TextCharset::eightBitRoundTrip()
{
    QFETCH(TextCharset, charset);
    int defined = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const char16_t character = eightBitCharacter(charset, static_cast<unsigned char>(byte));
        if (character == 0 && byte != 0)
            continue;
        ++defined;
        const EncodedText encoded = encodeText(charset, QString(QChar(character)));
        QVERIFY2(encoded.ok, qPrintable(QString::number(byte, 16)));
        QCOMPARE(encoded.bytes, QByteArray(1, char(byte)));
    }
    QVERIFY(defined >= 251);
}

void tst_TextCharset::encodes_data()
{
    QTest::addColumn<TextCharset>("charset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("unencodable");

    QTest::newRow("UTF-8 Cyrillic login")
        << TextCharset::Utf8 << QStringLiteral("USER Иван")
        << QByteArray("USER \xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd") << 0u;
    QTest::newRow("UTF-8 outside the basic plane")
        << TextCharset::Utf8 << QStringLiteral("a😀") << QByteArray("a\xf0\x9f\x98\x80") << 0u;
    QTest::newRow("UTF-8 half a surrogate pair")
        << TextCharset::Utf8 << (QStringLiteral("ab") + QChar(0xD800)) << QByteArray() << 0xD800u;
    QTest::newRow("1251 login") << TextCharset::Windows1251 << QStringLiteral("USER Иван")
                                << QByteArray("USER \xc8\xe2\xe0\xed") << 0u;
    QTest::newRow("KOI8-R login") << TextCharset::Koi8R << QStringLiteral("USER Иван")
                                  << QByteArray("USER \xe9\xd7\xc1\xce") << 0u;
    QTest::newRow("1252 euro") << TextCharset::Windows1252 << QStringLiteral("€5")
                               << QByteArray("\x80"
                                             "5")
                               << 0u;
    QTest::newRow("Latin-1 has no Cyrillic")
        << TextCharset::Latin1 << QStringLiteral("PASS пароль") << QByteArray() << 0x043Fu;
    QTest::newRow("Latin-1 has no euro")
        << TextCharset::Latin1 << QStringLiteral("5€") << QByteArray() << 0x20ACu;
    QTest::newRow("1251 has no é")
        << TextCharset::Windows1251 << QStringLiteral("café") << QByteArray() << 0x00E9u;
    QTest::newRow("KOI8-R has no emoji")
        << TextCharset::Koi8R << QStringLiteral("x😀") << QByteArray() << 0x1F600u;
    QTest::newRow("1252 has no Cyrillic")
        << TextCharset::Windows1252 << QStringLiteral("Ж") << QByteArray() << 0x0416u;
}

void tst_TextCharset::encodes()
{
    QFETCH(TextCharset, charset);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(uint, unencodable);
    const EncodedText encoded = encodeText(charset, text);
    QCOMPARE(encoded.ok, unencodable == 0);
    QCOMPARE(uint(encoded.unencodable), unencodable);
    QCOMPARE(encoded.bytes, bytes);
}

QTEST_APPLESS_MAIN(tst_TextCharset)
#include "tst_TextCharset.moc"
