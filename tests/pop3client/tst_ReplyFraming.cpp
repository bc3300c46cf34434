#include "ReplyFraming.h"

#include <QTest>

using ReplyFraming::ReplyShape;

class tst_ReplyFraming : public QObject
{
    Q_OBJECT

private slots:
    void shapeForCommand_data();
    void shapeForCommand();
    void isComplete_data();
    void isComplete();
    void splitPiecesCompleteWhereTheWholeTextDoes_data();
    void splitPiecesCompleteWhereTheWholeTextDoes();
};

void tst_ReplyFraming::shapeForCommand_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<ReplyShape>("shape");
    QTest::addColumn<bool>("endsSession");

    QTest::newRow("USER") << QByteArray("USER alice") << ReplyShape::SingleLine << false;
    QTest::newRow("PASS") << QByteArray("PASS x") << ReplyShape::SingleLine << false;
    QTest::newRow("APOP") << QByteArray("APOP alice 0123abcd") << ReplyShape::SingleLine << false;
    QTest::newRow("STAT") << QByteArray("STAT") << ReplyShape::SingleLine << false;
    QTest::newRow("stat in lower case") << QByteArray("stat") << ReplyShape::SingleLine << false;
    QTest::newRow("DELE 2") << QByteArray("DELE 2") << ReplyShape::SingleLine << false;
    QTest::newRow("NOOP") << QByteArray("NOOP") << ReplyShape::SingleLine << false;
    QTest::newRow("RSET") << QByteArray("RSET") << ReplyShape::SingleLine << false;
    QTest::newRow("QUIT") << QByteArray("QUIT") << ReplyShape::SingleLine << true;
    QTest::newRow("quit in lower case") << QByteArray("quit") << ReplyShape::SingleLine << true;
    QTest::newRow("LIST with an argument")
        << QByteArray("LIST 1") << ReplyShape::SingleLine << false;
    QTest::newRow("Uidl with an argument")
        << QByteArray("Uidl 3") << ReplyShape::SingleLine << false;
    QTest::newRow("LIST") << QByteArray("LIST") << ReplyShape::MultiLine << false;
    QTest::newRow("LIST with a blank only")
        << QByteArray("LIST ") << ReplyShape::MultiLine << false;
    QTest::newRow("UIDL") << QByteArray("UIDL") << ReplyShape::MultiLine << false;
    QTest::newRow("RETR 1") << QByteArray("RETR 1") << ReplyShape::MultiLine << false;
    QTest::newRow("TOP 2 5") << QByteArray("TOP 2 5") << ReplyShape::MultiLine << false;
    QTest::newRow("CAPA") << QByteArray("CAPA") << ReplyShape::MultiLine << false;
    QTest::newRow("empty command") << QByteArray() << ReplyShape::MultiLine << false;
    QTest::newRow("word that only begins like STAT")
        << QByteArray("STATUS") << ReplyShape::MultiLine << false;
    QTest::newRow("unknown word") << QByteArray("XYZZY 1") << ReplyShape::MultiLine << false;
}

void tst_ReplyFraming::shapeForCommand()
{
    QFETCH(QByteArray, command);
    QFETCH(ReplyShape, shape);
    QFETCH(bool, endsSession);
    QCOMPARE(ReplyFraming::shapeForCommand(command), shape);
    QCOMPARE(ReplyFraming::endsSession(command), endsSession);
}

void tst_ReplyFraming::isComplete_data()
{
    QTest::addColumn<QByteArray>("gathered");
    QTest::addColumn<ReplyShape>("shape");
    QTest::addColumn<bool>("complete");

    const auto single = ReplyShape::SingleLine;
    const auto multi = ReplyShape::MultiLine;
    QTest::newRow("line without its end") << QByteArray("+OK ready") << single << false;
    QTest::newRow("line with its end") << QByteArray("+OK ready\r\n") << single << true;
    QTest::newRow("line end followed by more") << QByteArray("+OK\r\nmore") << single << true;
    QTest::newRow("LF alone ends no line") << QByteArray("+OK ready\n") << single << false;
    QTest::newRow("first line of a multi-line reply") << QByteArray("+OK\r\n") << multi << false;
    QTest::newRow("empty multi-line reply") << QByteArray("+OK\r\n.\r\n") << multi << true;
    QTest::newRow("terminator without its last byte")
        << QByteArray("+OK\r\nx\r\n.\r") << multi << false;
    QTest::newRow("doubled dot is no terminator") << QByteArray("+OK\r\n..\r\n") << multi << false;
    QTest::newRow("terminator after a NUL")
        << QByteArray("+OK\r\na\0b\r\n.\r\n", 13) << multi << true;
    QTest::newRow("negative reply ends at its line end")
        << QByteArray("-ERR no such message\r\n") << multi << true;
    QTest::newRow("negative reply without its line end") << QByteArray("-ERR no") << multi << false;
    QTest::newRow("-ERR further down is data")
        << QByteArray("+OK\r\n-ERR in a message\r\n") << multi << false;
}

void tst_ReplyFraming::isComplete()
{
    QFETCH(QByteArray, gathered);
    QFETCH(ReplyShape, shape);
    QFETCH(bool, complete);
    QCOMPARE(ReplyFraming::isComplete(gathered, 0, shape), complete);
}

void tst_ReplyFraming::splitPiecesCompleteWhereTheWholeTextDoes_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<ReplyShape>("shape");

    QTest::newRow("single line") << QByteArray("+OK 2 320\r\n") << ReplyShape::SingleLine;
    QTest::newRow("multi-line") << QByteArray("+OK\r\n1 120\r\n..x\r\n.\r\n")
                                << ReplyShape::MultiLine;
    QTest::newRow("negative") << QByteArray("-ERR no\r\n") << ReplyShape::MultiLine;
}

void tst_ReplyFraming::splitPiecesCompleteWhereTheWholeTextDoes()
{
    // Cutting the reply at every position, the reply is complete after the second piece and not
    // before, whichever bytes of the terminator the cut separates.
    QFETCH(QByteArray, reply);
    QFETCH(ReplyShape, shape);
    for (qsizetype cut = 1; cut < reply.size(); ++cut) {
        const QByteArray first = reply.left(cut);
        const bool firstComplete = ReplyFraming::isComplete(first, 0, shape);
        QCOMPARE(firstComplete, false);
        QVERIFY2(ReplyFraming::isComplete(reply, first.size(), shape),
                 qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
}

QTEST_APPLESS_MAIN(tst_ReplyFraming)
#include "tst_ReplyFraming.moc"
