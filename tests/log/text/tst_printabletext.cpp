#include "PrintableText.h"

#include <QTest>

class TestPrintableText : public QObject
{
    Q_OBJECT

private slots:
    void printableText_data();
    void printableText();
    void everyByteKeepsItsPlace();
    void windows1252_data();
    void windows1252();
};

void TestPrintableText::printableText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("NUL") << QByteArray(1, '\0') << QByteArray(".");
    QTest::newRow("31") << QByteArray(1, char(31)) << QByteArray(".");
    QTest::newRow("32") << QByteArray(" ") << QByteArray(" ");
    QTest::newRow("127") << QByteArray("\x7F") << QByteArray("\x7F");
    QTest::newRow("128 and 255") << QByteArray("\x80\xFF") << QByteArray("\x80\xFF");
    QTest::newRow("line end") << QByteArray("+OK\r\n") << QByteArray("+OK..");
    QTest::newRow("embedded NUL") << QByteArray("a\0b", 3) << QByteArray("a.b");
}

void TestPrintableText::printableText()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);
    QCOMPARE(PrintableText(data), expected);
}

void TestPrintableText::everyByteKeepsItsPlace()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QByteArray shown = PrintableText(all);
    QCOMPARE(shown.size(), 256);
    QCOMPARE(shown.left(32), QByteArray(32, '.'));
    QCOMPARE(shown.mid(32), all.mid(32));
}

void TestPrintableText::windows1252_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("codePoint");

    QTest::newRow("control shown as dot") << 0x0A << int('.');
    QTest::newRow("ASCII") << 0x41 << 0x41;
    QTest::newRow("DEL") << 0x7F << 0x7F;
    QTest::newRow("euro") << 0x80 << 0x20AC;
    QTest::newRow("unassigned 81") << 0x81 << 0x25CA;
    QTest::newRow("low quote") << 0x82 << 0x201A;
    QTest::newRow("unassigned 8D") << 0x8D << 0x25CA;
    QTest::newRow("unassigned 8F") << 0x8F << 0x25CA;
    QTest::newRow("unassigned 90") << 0x90 << 0x25CA;
    QTest::newRow("trade mark") << 0x99 << 0x2122;
    QTest::newRow("unassigned 9D") << 0x9D << 0x25CA;
    QTest::newRow("Y diaeresis") << 0x9F << 0x0178;
    QTest::newRow("no-break space") << 0xA0 << 0xA0;
    QTest::newRow("e acute") << 0xE9 << 0xE9;
    QTest::newRow("y diaeresis") << 0xFF << 0xFF;
}

void TestPrintableText::windows1252()
{
    QFETCH(int, byte);
    QFETCH(int, codePoint);
    QCOMPARE(int(DisplayChar(static_cast<unsigned char>(byte)).unicode()), codePoint);
    const char raw = char(byte);
    QChar out;
    DisplayChars(&raw, 1, &out);
    QCOMPARE(int(out.unicode()), codePoint);
}

QTEST_APPLESS_MAIN(TestPrintableText)
#include "tst_printabletext.moc"
