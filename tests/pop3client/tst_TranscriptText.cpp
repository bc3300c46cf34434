#include "TranscriptText.h"

#include <QTest>

class tst_TranscriptText : public QObject
{
    Q_OBJECT

private slots:
    void shownText_data();
    void shownText();
};

void tst_TranscriptText::shownText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain text") << QByteArray("+OK ready") << QStringLiteral("+OK ready");
    QTest::newRow("CR LF is a line break")
        << QByteArray("+OK\r\nline\r\n.\r\n") << QStringLiteral("+OK\nline\n.\n");
    QTest::newRow("NUL stays visible") << QByteArray("a\0b", 3) << QStringLiteral("a\u2400b");
    QTest::newRow("lone CR stays visible") << QByteArray("a\rb") << QStringLiteral("a\u240Db");
    QTest::newRow("CR at the very end") << QByteArray("a\r") << QStringLiteral("a\u240D");
    QTest::newRow("lone LF is a line break") << QByteArray("a\nb") << QStringLiteral("a\nb");
    QTest::newRow("UTF-8 Cyrillic")
        << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8") << QStringLiteral("При");
    QTest::newRow("invalid byte") << QByteArray("a\xff"
                                                "b")
                                  << QStringLiteral("a\uFFFDb");
    QTest::newRow("truncated sequence at the end")
        << QByteArray("a\xd0") << QStringLiteral("a\uFFFD");
    QTest::newRow("code page 1251 text")
        << QByteArray("\xcf\xf0\xe8") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
}

void tst_TranscriptText::shownText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(transcriptText(bytes), shown);
}

QTEST_APPLESS_MAIN(tst_TranscriptText)
#include "tst_TranscriptText.moc"
