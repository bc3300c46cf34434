#include "DialogueTexts.h"
#include "PrivateDovecot.h"
#include "TClientSocket.h"
#include "TForm1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

const QString TestUser = QStringLiteral("tester");
// A throwaway password of the private test server, not a secret of anybody's.
const QString TestPassword = QStringLiteral("pw-for-test");

const QByteArray FirstMessage = "From: sender@example.com\r\n"
                                "To: tester@example.com\r\n"
                                "Subject: first test message\r\n"
                                "\r\n"
                                "Hello from the first message.\r\n"
                                ".a line that begins with a dot\r\n";
const QByteArray SecondMessage = "From: sender@example.com\r\n"
                                 "Subject: second\r\n"
                                 "\r\n"
                                 "Short.\r\n";

} // namespace

class tst_DovecotEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void loginStatListRetrQuit();
};

void tst_DovecotEndToEnd::loginStatListRetrQuit()
{
    if (PrivateDovecot::executable().isEmpty())
        QSKIP("dovecot is not installed (Debian package dovecot-pop3d); the end-to-end test needs "
              "it");

    PrivateDovecot server;
    const bool started = server.start(TestUser, TestPassword,
                                      {{"1.test", FirstMessage}, {"2.test", SecondMessage}}, 10000);
    QVERIFY2(started, qPrintable(server.errorText()));

    TForm1 form;
    QStringList errors;
    form.setErrorDisplay([&errors](const QString& text) { errors.append(text); });
    form.setReplyWait(10000);
    form.setStreamTimeout(10000);
    form.Edit1->setText(QStringLiteral("127.0.0.1"));
    form.Edit2->setText(QString::number(server.port()));
    form.Edit3->setText(TestUser);
    form.Edit4->setText(TestPassword);

    QTest::mouseClick(form.Button1, Qt::LeftButton);

    QCOMPARE(errors, QStringList());
    QStringList lines = form.Memo1->toPlainText().split(u'\n');
    QVERIFY2(lines.value(0).startsWith(QStringLiteral("Serv: +OK")), qPrintable(lines.value(0)));
    QCOMPARE(lines.value(1), QStringLiteral("Cli :user tester"));
    QVERIFY2(lines.value(2).startsWith(QStringLiteral("Serv: +OK")), qPrintable(lines.value(2)));
    QCOMPARE(lines.value(3), QStringLiteral("Cli :pass ***********"));
    QVERIFY2(lines.value(4).startsWith(QStringLiteral("Serv: +OK")), qPrintable(lines.value(4)));
    QCOMPARE(lines.value(5), DialogueTexts::HelpLines[0]);
    QCOMPARE(form.statusText(), DialogueTexts::Connected);

    const auto exchange = [&](const QString& command) {
        const int before = form.Memo1->toPlainText().split(u'\n').size();
        form.edCmd->setText(command);
        QTest::mouseClick(form.btnCmd, Qt::LeftButton);
        return form.Memo1->toPlainText().split(u'\n').mid(before);
    };
    const QString totalSize = QString::number(FirstMessage.size() + SecondMessage.size());

    QCOMPARE(exchange(QStringLiteral("STAT")),
             (QStringList{QStringLiteral("Cli: STAT"), QStringLiteral("Serv: +OK 2 ") + totalSize,
                          QString(), DialogueTexts::CommandDone}));

    const QStringList list = exchange(QStringLiteral("LIST"));
    QCOMPARE(list.value(0), QStringLiteral("Cli: LIST"));
    QVERIFY2(list.value(1).startsWith(QStringLiteral("Serv: +OK")), qPrintable(list.value(1)));
    QCOMPARE(list.mid(2),
             (QStringList{QStringLiteral("1 %1").arg(FirstMessage.size()),
                          QStringLiteral("2 %1").arg(SecondMessage.size()), QStringLiteral("."),
                          QString(), DialogueTexts::CommandDone}));

    const QStringList retr = exchange(QStringLiteral("RETR 1"));
    QCOMPARE(retr.value(0), QStringLiteral("Cli: RETR 1"));
    QVERIFY2(retr.value(1).startsWith(QStringLiteral("Serv: +OK")), qPrintable(retr.value(1)));
    QCOMPARE(retr.mid(2),
             (QStringList{QStringLiteral("From: sender@example.com"),
                          QStringLiteral("To: tester@example.com"),
                          QStringLiteral("Subject: first test message"), QString(),
                          QStringLiteral("Hello from the first message."),
                          QStringLiteral("..a line that begins with a dot"), QStringLiteral("."),
                          QString(), DialogueTexts::CommandDone}));

    const QStringList quit = exchange(QStringLiteral("QUIT"));
    QCOMPARE(quit.value(0), QStringLiteral("Cli: QUIT"));
    QVERIFY2(quit.value(1).startsWith(QStringLiteral("Serv: +OK")), qPrintable(quit.value(1)));
    QCOMPARE(quit.mid(2), (QStringList{QString(), DialogueTexts::CommandDone}));
    QCOMPARE(errors, QStringList());
    QVERIFY(!form.Memo1->toPlainText().contains(TestPassword));
}

QTEST_MAIN(tst_DovecotEndToEnd)
#include "tst_DovecotEndToEnd.moc"
