#include "WordBoundary.h"

#include <QTest>

// Where word moves stop and what a double-click takes, on short stretches of shown text.
class TestWordBoundary : public QObject
{
    Q_OBJECT

private slots:
    void nextWordStart_data();
    void nextWordStart();
    void previousWordStart_data();
    void previousWordStart();
    void wordAt_data();
    void wordAt();
};

void TestWordBoundary::nextWordStart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    QTest::newRow("word to word") << QStringLiteral("abc def") << 0 << 4;
    QTest::newRow("inside a word") << QStringLiteral("abc def") << 1 << 4;
    QTest::newRow("from blanks") << QStringLiteral("abc   def") << 3 << 6;
    QTest::newRow("underscore joins") << QStringLiteral("a_b c") << 0 << 4;
    QTest::newRow("punctuation stops") << QStringLiteral("abc, def") << 0 << 3;
    QTest::newRow("punctuation run") << QStringLiteral("abc, def") << 3 << 5;
    QTest::newRow("line break stops") << QStringLiteral("abc\ndef") << 0 << 3;
    QTest::newRow("over the line break") << QStringLiteral("abc\ndef") << 3 << 4;
    QTest::newRow("at the end") << QStringLiteral("abc") << 3 << 3;
    QTest::newRow("Cyrillic") << QStringLiteral("При вет") << 0 << 4;
    QTest::newRow("letters beyond U+FFFF are one cell each") << QStringLiteral("𝐀𝐁 cd") << 0 << 3;
    QTest::newRow("symbols beyond U+FFFF are one cell each") << QStringLiteral("😀😀 cd") << 0 << 3;
    QTest::newRow("from after them") << QStringLiteral("a𝐀 cd") << 2 << 3;
}

void TestWordBoundary::nextWordStart()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, expected);
    QCOMPARE(int(NextWordStart(text, from)), expected);
}

void TestWordBoundary::previousWordStart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    QTest::newRow("word start") << QStringLiteral("abc def") << 7 << 4;
    QTest::newRow("over blanks") << QStringLiteral("abc   def") << 6 << 0;
    QTest::newRow("inside a word") << QStringLiteral("abc def") << 6 << 4;
    QTest::newRow("punctuation") << QStringLiteral("abc, def") << 5 << 3;
    QTest::newRow("line break stops") << QStringLiteral("abc\ndef") << 4 << 3;
    QTest::newRow("at the start") << QStringLiteral("abc") << 0 << 0;
    QTest::newRow("over letters beyond U+FFFF") << QStringLiteral("x 𝐀𝐁") << 4 << 2;
    QTest::newRow("back to them") << QStringLiteral("𝐀𝐁 cd") << 5 << 3;
}

void TestWordBoundary::previousWordStart()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, expected);
    QCOMPARE(int(PreviousWordStart(text, from)), expected);
}

void TestWordBoundary::wordAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("a word") << QStringLiteral("abc de_f, g") << 5 << 4 << 8;
    QTest::newRow("blanks") << QStringLiteral("a   b") << 2 << 1 << 4;
    QTest::newRow("one punctuation mark") << QStringLiteral("a,,b") << 1 << 1 << 2;
    QTest::newRow("past the line's end") << QStringLiteral("abc\ndef") << 3 << 0 << 3;
    QTest::newRow("empty line") << QStringLiteral("\n\n") << 1 << 1 << 1;
    QTest::newRow("a word beyond U+FFFF") << QStringLiteral("ab 𝐀𝐁c d") << 4 << 3 << 6;
    QTest::newRow("a word after one") << QStringLiteral("😀 cd") << 3 << 2 << 4;
}

void TestWordBoundary::wordAt()
{
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(int, start);
    QFETCH(int, end);
    qsizetype s = -1;
    qsizetype e = -1;
    WordAt(text, at, &s, &e);
    QCOMPARE(int(s), start);
    QCOMPARE(int(e), end);
}

QTEST_APPLESS_MAIN(TestWordBoundary)
#include "tst_wordboundary.moc"
