#include "DialogueTexts.h"
#include "PrivateDovecot.h"
#include "TForm1.h"
#include "TlsMode.h"
#include "TranscriptView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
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

struct Session
{
    explicit Session(const PrivateDovecot& server, TlsMode mode, const QString& host)
    {
        form.setErrorDisplay([this](const QString& text) { errors.append(text); });
        ReplyBounds bounds;
        bounds.replyTimeoutMs = 10000;
        form.setReplyBounds(bounds);
        form.setStreamTimeout(10000);
        form.Edit1->setText(host);
        form.Edit2->setText(
            QString::number(mode == TlsMode::Implicit ? server.pop3sPort() : server.port()));
        form.cbTls->setCurrentIndex(form.cbTls->findData(int(mode)));
        form.Edit3->setText(TestUser);
        form.Edit4->setText(TestPassword);
    }

    bool click(QPushButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        QElapsedTimer waited;
        waited.start();
        while (form.busy() && waited.elapsed() < 20000)
            QTest::qWait(5);
        QTest::qWait(20);
        return !form.busy();
    }
    QStringList rows() const
    {
        QString text = form.Memo1->plainText();
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text.split(u'\n');
    }
    QStringList exchange(const QString& command)
    {
        const qsizetype before = rows().size();
        form.edCmd->setText(command);
        if (!click(form.btnCmd))
            return {QStringLiteral("still waiting")};
        return rows().mid(before);
    }

    TForm1 form;
    QStringList errors;
};

} // namespace

class tst_DovecotEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void session_data();
    void session();
    void certificateCheck_data();
    void certificateCheck();

private:
    std::unique_ptr<PrivateDovecot> m_server;
};

void tst_DovecotEndToEnd::initTestCase()
{
    if (PrivateDovecot::executable().isEmpty())
        QSKIP("dovecot is not installed (Debian package dovecot-pop3d); the end-to-end test needs "
              "it");
    m_server = std::make_unique<PrivateDovecot>();
    m_server->enableTls();
    const bool started = m_server->start(
        TestUser, TestPassword, {{"1.test", FirstMessage}, {"2.test", SecondMessage}}, 60000);
    QVERIFY2(started, qPrintable(m_server->errorText()));
}

void tst_DovecotEndToEnd::session_data()
{
    QTest::addColumn<TlsMode>("mode");
    QTest::newRow("plain") << TlsMode::None;
    QTest::newRow("POP3S") << TlsMode::Implicit;
    QTest::newRow("STLS") << TlsMode::StartTls;
}

void tst_DovecotEndToEnd::session()
{
    QFETCH(TlsMode, mode);

    Session session(*m_server, mode, QStringLiteral("127.0.0.1"));
    session.form.setTrustedCaFile(m_server->caCertificateFile());
    QVERIFY(session.click(session.form.Button1));

    QCOMPARE(session.errors, QStringList());
    QStringList lines = session.rows();
    // The handshake's summary stands where it happened: first with POP3S, after STLS's reply.
    if (mode == TlsMode::Implicit) {
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("TLS: TLSv1.")),
                 qPrintable(lines.value(0)));
        lines.removeFirst();
    }
    QVERIFY2(lines.value(0).startsWith(QStringLiteral("Serv: +OK")), qPrintable(lines.value(0)));
    lines.removeFirst();
    if (mode == TlsMode::StartTls) {
        QCOMPARE(lines.value(0), QStringLiteral("Cli :STLS"));
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("Serv: +OK")),
                 qPrintable(lines.value(1)));
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("TLS: TLSv1.")) &&
                     lines.value(2).contains(QStringLiteral("subject")),
                 qPrintable(lines.value(2)));
        lines = lines.mid(3);
    }
    QCOMPARE(lines.value(0), QStringLiteral("Cli :user tester"));
    QVERIFY2(lines.value(1).startsWith(QStringLiteral("Serv: +OK")), qPrintable(lines.value(1)));
    QCOMPARE(lines.value(2), QStringLiteral("Cli :pass ***********"));
    QVERIFY2(lines.value(3).startsWith(QStringLiteral("Serv: +OK")), qPrintable(lines.value(3)));
    QCOMPARE(session.form.statusText(), DialogueTexts::Connected);

    const QString totalSize = QString::number(FirstMessage.size() + SecondMessage.size());
    QCOMPARE(session.exchange(QStringLiteral("STAT")),
             (QStringList{QStringLiteral("Cli: STAT"), QStringLiteral("Serv: +OK 2 ") + totalSize,
                          QString(), DialogueTexts::CommandDone}));
    const QStringList capa = session.exchange(QStringLiteral("CAPA"));
    QVERIFY2(capa.contains(QStringLiteral("UIDL")) && capa.last() == DialogueTexts::CommandDone,
             qPrintable(capa.join(u'|')));
    QCOMPARE(session.exchange(QStringLiteral("UIDL 1")).value(1).left(11),
             QStringLiteral("Serv: +OK 1"));
    const QStringList retr = session.exchange(QStringLiteral("RETR 1"));
    QCOMPARE(retr.mid(2),
             (QStringList{QStringLiteral("From: sender@example.com"),
                          QStringLiteral("To: tester@example.com"),
                          QStringLiteral("Subject: first test message"), QString(),
                          QStringLiteral("Hello from the first message."),
                          QStringLiteral("..a line that begins with a dot"), QStringLiteral("."),
                          QString(), DialogueTexts::CommandDone}));

    QVERIFY(session.click(session.form.btnDisconnect));
    QCOMPARE(session.rows().mid(session.rows().size() - 4, 1), QStringList{"Cli: QUIT"});
    QVERIFY(!session.form.connectionActive());
    QCOMPARE(session.errors, QStringList());
    QVERIFY(!session.form.Memo1->plainText().contains(TestPassword));
}

void tst_DovecotEndToEnd::certificateCheck_data()
{
    QTest::addColumn<TlsMode>("mode");
    QTest::addColumn<bool>("acceptAny");
    QTest::newRow("POP3S refused") << TlsMode::Implicit << false;
    QTest::newRow("STLS refused") << TlsMode::StartTls << false;
    QTest::newRow("POP3S accepted anyway") << TlsMode::Implicit << true;
    QTest::newRow("STLS accepted anyway") << TlsMode::StartTls << true;
}

void tst_DovecotEndToEnd::certificateCheck()
{
    // The test authority is not in the system's store, so the check fails: the reason is shown,
    // the connection is closed and the login never leaves, unless the user accepts any
    // certificate.
    QFETCH(TlsMode, mode);
    QFETCH(bool, acceptAny);

    Session session(*m_server, mode, QStringLiteral("127.0.0.1"));
    session.form.chkAcceptAnyCertificate->setChecked(acceptAny);
    QVERIFY(session.click(session.form.Button1));

    const QString text = session.form.Memo1->plainText();
    QCOMPARE(session.errors, QStringList());
    if (acceptAny) {
        QVERIFY2(text.contains(QStringLiteral("certificate not verified")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Cli :user tester")));
        QVERIFY(session.form.connectionActive());
    } else {
        QVERIFY2(text.contains(QStringLiteral("TLS: The server's certificate was refused")),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Cli :user")));
        QCOMPARE(session.form.statusText(), DialogueTexts::TlsFailed);
        QVERIFY(!session.form.connectionActive());
    }
}

QTEST_MAIN(tst_DovecotEndToEnd)
#include "tst_DovecotEndToEnd.moc"
