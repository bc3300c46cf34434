#include "ReplyFraming.h"

#include <QTest>

using ReplyFraming::ReplyFramer;
using ReplyFraming::ReplyShape;

class tst_ReplyFraming : public QObject
{
    Q_OBJECT

private slots:
    void shapeForCommand_data();
    void shapeForCommand();
    void framer_data();
    void framer();
    void everyCutCompletesWhereTheWholeTextDoes_data();
    void everyCutCompletesWhereTheWholeTextDoes();
};

void tst_ReplyFraming::shapeForCommand_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<ReplyShape>("shape");
    QTest::addColumn<bool>("endsSession");

    const auto single = ReplyShape::SingleLine;
    const auto multi = ReplyShape::MultiLineIfPositive;
    QTest::newRow("RETR 1") << QByteArray("RETR 1") << multi << false;
    QTest::newRow("TOP 2 5") << QByteArray("TOP 2 5") << multi << false;
    QTest::newRow("CAPA") << QByteArray("CAPA") << multi << false;
    QTest::newRow("LIST") << QByteArray("LIST") << multi << false;
    QTest::newRow("LIST and blanks") << QByteArray("LIST \t ") << multi << false;
    QTest::newRow("uidl in lower case") << QByteArray("uidl") << multi << false;
    QTest::newRow("AUTH") << QByteArray("AUTH") << multi << false;
    QTest::newRow("LANG") << QByteArray("LANG") << multi << false;
    QTest::newRow("blank before the word") << QByteArray(" RETR 1") << multi << false;
    QTest::newRow("LIST 1") << QByteArray("LIST 1") << single << false;
    QTest::newRow("UIDL with a tab") << QByteArray("UIDL\t3") << single << false;
    QTest::newRow("AUTH PLAIN") << QByteArray("AUTH PLAIN") << single << false;
    QTest::newRow("AUTH PLAIN with a response")
        << QByteArray("AUTH PLAIN AGFsaWNlAHNlY3JldA==") << single << false;
    QTest::newRow("LANG ru") << QByteArray("LANG ru") << single << false;
    QTest::newRow("STLS") << QByteArray("STLS") << single << false;
    QTest::newRow("UTF8") << QByteArray("UTF8") << single << false;
    QTest::newRow("STAT") << QByteArray("STAT") << single << false;
    QTest::newRow("XTND") << QByteArray("XTND XMIT") << single << false;
    QTest::newRow("empty") << QByteArray() << single << false;
    QTest::newRow("RETRX is no RETR") << QByteArray("RETRX 1") << single << false;
    QTest::newRow("QUIT") << QByteArray("QUIT") << single << true;
    QTest::newRow("quit after a tab") << QByteArray("\tquit") << single << true;
}

void tst_ReplyFraming::shapeForCommand()
{
    QFETCH(QByteArray, command);
    QFETCH(ReplyShape, shape);
    QFETCH(bool, endsSession);
    QCOMPARE(ReplyFraming::shapeForCommand(command), shape);
    QCOMPARE(ReplyFraming::endsSession(command), endsSession);
}

void tst_ReplyFraming::framer_data()
{
    QTest::addColumn<ReplyShape>("shape");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("continuation");

    const auto single = ReplyShape::SingleLine;
    const auto multi = ReplyShape::MultiLineIfPositive;
    QTest::newRow("line without its end")
        << single << QByteArrayList{"+OK ready"} << false << false;
    QTest::newRow("line") << single << QByteArrayList{"+OK ready\r\n"} << true << false;
    QTest::newRow("line end split") << single << QByteArrayList{"+OK\r", "\n"} << true << false;
    QTest::newRow("LF alone ends no line") << single << QByteArrayList{"+OK\n"} << false << false;
    QTest::newRow("bytes after the end")
        << single << QByteArrayList{"+OK\r\nmore"} << true << false;
    QTest::newRow("continuation") << single << QByteArrayList{"+ ", "\r\n"} << true << true;
    QTest::newRow("lone plus") << single << QByteArrayList{"+\r\n"} << true << true;
    QTest::newRow("first line of a listing")
        << multi << QByteArrayList{"+OK\r\n"} << false << false;
    QTest::newRow("empty listing") << multi << QByteArrayList{"+OK\r\n.\r\n"} << true << false;
    QTest::newRow("empty listing in bytes")
        << multi << QByteArrayList{"+", "O", "K", "\r", "\n", ".", "\r", "\n"} << true << false;
    QTest::newRow("doubled dot") << multi << QByteArrayList{"+OK\r\n..\r\n"} << false << false;
    QTest::newRow("NUL before the end")
        << multi << QByteArrayList{QByteArray("+OK\r\na\0b\r\n.\r\n", 13)} << true << false;
    QTest::newRow("-ERR ends at its line end")
        << multi << QByteArrayList{"-ERR no\r\n"} << true << false;
    QTest::newRow("continuation to AUTH") << multi << QByteArrayList{"+ \r\n"} << true << true;
    QTest::newRow("-ERR further down is data")
        << multi << QByteArrayList{"+OK\r\n-ERR x\r\n"} << false << false;
    QTest::newRow("other first line ends") << multi << QByteArrayList{"hello\r\n"} << true << false;
}

void tst_ReplyFraming::framer()
{
    QFETCH(ReplyShape, shape);
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, complete);
    QFETCH(bool, continuation);

    ReplyFramer framer(shape);
    qint64 size = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const bool now = framer.feed(pieces.at(i));
        size += pieces.at(i).size();
        QCOMPARE(now, complete && i == pieces.size() - 1);
    }
    QCOMPARE(framer.complete(), complete);
    QCOMPARE(framer.isContinuation(), continuation);
    QCOMPARE(framer.size(), size);
}

void tst_ReplyFraming::everyCutCompletesWhereTheWholeTextDoes_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<ReplyShape>("shape");

    QTest::newRow("single line") << QByteArray("+OK 2 320\r\n") << ReplyShape::SingleLine;
    QTest::newRow("listing") << QByteArray("+OK\r\n1 120\r\n..x\r\n.\r\n")
                             << ReplyShape::MultiLineIfPositive;
    QTest::newRow("empty listing") << QByteArray("+OK\r\n.\r\n") << ReplyShape::MultiLineIfPositive;
    QTest::newRow("negative") << QByteArray("-ERR no\r\n") << ReplyShape::MultiLineIfPositive;
}

void tst_ReplyFraming::everyCutCompletesWhereTheWholeTextDoes()
{
    // Cut into three pieces at every pair of positions, the reply is complete after the last
    // piece and not before, whichever bytes of the terminator the cuts separate.
    QFETCH(QByteArray, reply);
    QFETCH(ReplyShape, shape);
    for (qsizetype first = 1; first < reply.size(); ++first) {
        for (qsizetype second = first; second < reply.size(); ++second) {
            ReplyFramer framer(shape);
            QVERIFY(!framer.feed(QByteArrayView(reply).first(first)));
            QVERIFY(!framer.feed(QByteArrayView(reply).sliced(first, second - first)));
            QVERIFY2(framer.feed(QByteArrayView(reply).sliced(second)),
                     qPrintable(QStringLiteral("cuts at %1 and %2").arg(first).arg(second)));
        }
    }
}

QTEST_APPLESS_MAIN(tst_ReplyFraming)
#include "tst_ReplyFraming.moc"
