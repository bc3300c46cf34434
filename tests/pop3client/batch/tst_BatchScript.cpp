#include "BatchScript.h"

#include <QTest>

class tst_BatchScript : public QObject
{
    Q_OBJECT

private slots:
    void commandsCommentsAndBlankLines();
    void commandsInTheChosenSet();
    void refusedScripts_data();
    void refusedScripts();
};

void tst_BatchScript::commandsCommentsAndBlankLines()
{
    const BatchScript::Parsed parsed = BatchScript::parse(
        "# a check\nSTAT\r\n\n   # indented comment\n  LIST 1\nRETR 1", TextCharset::Utf8);
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.commands.size(), 3);
    QCOMPARE(parsed.commands.at(0).text, QStringLiteral("STAT"));
    QCOMPARE(parsed.commands.at(1).bytes, QByteArray("  LIST 1"));
    QCOMPARE(parsed.commands.at(2).bytes, QByteArray("RETR 1"));
    QVERIFY(!parsed.endsWithQuit);

    const BatchScript::Parsed quits =
        BatchScript::parse("STAT\n quit \n# done\n", TextCharset::Utf8);
    QCOMPARE(quits.error, QString());
    QVERIFY(quits.endsWithQuit);
}

void tst_BatchScript::commandsInTheChosenSet()
{
    const BatchScript::Parsed parsed =
        BatchScript::parse("XNAME \xd0\x96\xd0\xbe\xd1\x80\xd0\xb0\n", TextCharset::Windows1251);
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.commands.at(0).bytes, QByteArray("XNAME \xc6\xee\xf0\xe0"));
    QCOMPARE(parsed.commands.at(0).text, QStringLiteral("XNAME Жора"));
}

void tst_BatchScript::refusedScripts_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("charset");
    QTest::addColumn<QString>("error");

    QTest::newRow("not UTF-8") << QByteArray("STAT\nRETR \xff\n") << int(TextCharset::Utf8)
                               << "Line 2 of the script is not UTF-8";
    QTest::newRow("a character the set lacks")
        << QByteArray("STAT\n#\nUSER \xd0\x96\n") << int(TextCharset::Latin1)
        << "Line 3 of the script holds U+0416, which ISO-8859-1 cannot write";
    QTest::newRow("a command after QUIT")
        << QByteArray("QUIT\n\nSTAT\n") << int(TextCharset::Utf8)
        << "Line 3 of the script comes after the QUIT of line 1, after which the server closes "
           "the connection";
    QTest::newRow("a CR inside a line") << QByteArray("NOOP\rSTAT\n") << int(TextCharset::Utf8)
                                        << "Line 1 of the script holds a CR inside it";
}

// A script that cannot run to its end is refused whole, so that nothing of it is sent.
void tst_BatchScript::refusedScripts()
{
    QFETCH(QByteArray, script);
    QFETCH(int, charset);
    QFETCH(QString, error);
    const BatchScript::Parsed parsed = BatchScript::parse(script, TextCharset(charset));
    QCOMPARE(parsed.error, error);
}

QTEST_APPLESS_MAIN(tst_BatchScript)
#include "tst_BatchScript.moc"
