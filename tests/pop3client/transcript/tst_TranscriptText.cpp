#include "TranscriptText.h"

#include <QTest>

class tst_TranscriptText : public QObject
{
    Q_OBJECT

private slots:
    void shownText_data();
    void shownText();
    void invisibleCharactersAreMarked_data();
    void invisibleCharactersAreMarked();
};

void tst_TranscriptText::shownText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain text") << QByteArray("+OK ready") << QStringLiteral("+OK ready");
    QTest::newRow("CR LF is a line break")
        << QByteArray("+OK\r\nline\r\n.\r\n") << QStringLiteral("+OK\nline\n.\n");
    QTest::newRow("NUL stays visible") << QByteArray("a\0b", 3) << QStringLiteral("a\\x00b");
    QTest::newRow("lone CR stays visible") << QByteArray("a\rb") << QStringLiteral("a\\x0Db");
    QTest::newRow("CR at the very end") << QByteArray("a\r") << QStringLiteral("a\\x0D");
    QTest::newRow("bare LF is marked and breaks")
        << QByteArray("a\nb") << QStringLiteral("a\\x0A\nb");
    QTest::newRow("tab, escape and DEL")
        << QByteArray("\t\x1b\x7f") << QStringLiteral("\\x09\\x1B\\x7F");
    QTest::newRow("UTF-8 Cyrillic")
        << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8") << QStringLiteral("При");
    QTest::newRow("UTF-8 outside the basic plane")
        << QByteArray("\xf0\x9f\x98\x80") << QStringLiteral("😀");
    QTest::newRow("invalid byte") << QByteArray("a\xff"
                                                "b")
                                  << QStringLiteral("a\\xFFb");
    QTest::newRow("distinct invalid bytes stay distinct")
        << QByteArray("\xfe\xff") << QStringLiteral("\\xFE\\xFF");
    QTest::newRow("truncated sequence at the end")
        << QByteArray("a\xd0") << QStringLiteral("a\\xD0");
    QTest::newRow("truncated sequence before ASCII") << QByteArray("\xe2\x82"
                                                                   "A")
                                                     << QStringLiteral("\\xE2\\x82A");
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\\xC0\\xAF");
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xa0\x80") << QStringLiteral("\\xED\\xA0\\x80");
    QTest::newRow("past U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\\xF4\\x90\\x80\\x80");
    QTest::newRow("code page 1251 text read as UTF-8")
        << QByteArray("\xcf\xf0\xe8") << QStringLiteral("\\xCF\\xF0\\xE8");
}

void tst_TranscriptText::shownText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(transcriptText(bytes), shown);
}

void tst_TranscriptText::invisibleCharactersAreMarked_data()
{
    QTest::addColumn<uint>("character");
    QTest::addColumn<QString>("shown");

    const uint marked[] = {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068,
                           0x2069, 0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0xFEFF, 0x061C,
                           0x2060, 0x00A0, 0x2028, 0x2029, 0x3000, 0x0085, 0x009B, 0xE0001};
    for (const uint character : marked) {
        QTest::newRow(qPrintable(QString::number(character, 16)))
            << character
            << QStringLiteral("<U+%1>").arg(
                   QString::number(character, 16).toUpper().rightJustified(4, u'0'));
    }
    QTest::newRow("ordinary letter stays") << 0x0416u << QStringLiteral("Ж");
    // The soft hyphen neither moves nor hides the text around it, so it is shown as itself.
    QTest::newRow("soft hyphen stays") << 0x00ADu << QString(QChar(0x00AD));
}

void tst_TranscriptText::invisibleCharactersAreMarked()
{
    QFETCH(uint, character);
    QFETCH(QString, shown);
    const QChar pair[2] = {QChar::highSurrogate(character), QChar::lowSurrogate(character)};
    const QString text =
        character < 0x10000 ? QString(QChar(char16_t(character))) : QString(pair, 2);
    const QByteArray bytes = text.toUtf8();
    QCOMPARE(transcriptText(bytes), shown);
    // A right-to-left override inside a reply changes nothing around it.
    QCOMPARE(transcriptText("ab" + bytes + "cd"), QStringLiteral("ab") + shown + "cd");
}

QTEST_APPLESS_MAIN(tst_TranscriptText)
#include "tst_TranscriptText.moc"
