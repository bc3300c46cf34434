#include "DialogueTexts.h"
#include "LoginMethodBox.h"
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
    void loginMethod_data();
    void loginMethod();
    void autoByTls_data();
    void autoByTls();

private:
    std::unique_ptr<PrivateDovecot> m_server;
    // A server that offers only the methods that send the password in clear.
    std::unique_ptr<PrivateDovecot> m_clearOnly;
};

void tst_DovecotEndToEnd::initTestCase()
{
    if (PrivateDovecot::executable().isEmpty())
        QSKIP("dovecot is not installed (Debian package dovecot-pop3d); the end-to-end test needs "
              "it");
    m_server = std::make_unique<PrivateDovecot>();
    m_server->enableTls();
    m_server->setAuthMechanisms("plain login cram-md5 scram-sha-256 apop");
    const bool started = m_server->start(
        TestUser, TestPassword, {{"1.test", FirstMessage}, {"2.test", SecondMessage}}, 60000);
    QVERIFY2(started, qPrintable(m_server->errorText()));
    m_clearOnly = std::make_unique<PrivateDovecot>();
    m_clearOnly->enableTls();
    m_clearOnly->setAuthMechanisms("plain login");
    QVERIFY2(m_clearOnly->start(TestUser, TestPassword, {}, 60000),
             qPrintable(m_clearOnly->errorText()));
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

void tst_DovecotEndToEnd::loginMethod_data()
{
    QTest::addColumn<LoginMethod>("method");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("plain") << LoginMethod::Plain << QStringLiteral("Cli :AUTH PLAIN ");
    QTest::newRow("login") << LoginMethod::Login << QStringLiteral("Cli :AUTH LOGIN");
    QTest::newRow("cram-md5") << LoginMethod::CramMd5 << QStringLiteral("Cli :AUTH CRAM-MD5");
    QTest::newRow("scram-sha-256")
        << LoginMethod::ScramSha256 << QStringLiteral("Cli :AUTH SCRAM-SHA-256 ");
    QTest::newRow("apop") << LoginMethod::Apop << QStringLiteral("Cli :APOP tester ");
    // By CAPA in clear: the strongest the server offers.
    QTest::newRow("auto") << LoginMethod::Auto << QStringLiteral("Cli :AUTH SCRAM-SHA-256 ");
}

// Each method dovecot has, chosen by name over plain TCP, logs in; the secret is never shown.
void tst_DovecotEndToEnd::loginMethod()
{
    QFETCH(LoginMethod, method);
    QFETCH(QString, firstLine);

    Session session(*m_server, TlsMode::None, QStringLiteral("127.0.0.1"));
    session.form.cbAuth->setMethod(method);
    QVERIFY(session.click(session.form.Button1));

    const QStringList lines = session.rows();
    const QString text = lines.join(u'\n');
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size() && at < 0; ++i) {
        if (lines.at(i).startsWith(firstLine))
            at = i;
    }
    QVERIFY2(at > 0, qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Serv: +OK Logged in.")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("Login: the server refused")), qPrintable(text));
    QCOMPARE(session.form.statusText(), DialogueTexts::Connected);
    QVERIFY(session.form.connectionActive());
    QVERIFY(!text.contains(TestPassword));
    QVERIFY(!text.contains(QString::fromLatin1(TestPassword.toUtf8().toBase64())));
    QCOMPARE(session.exchange(QStringLiteral("STAT")).value(1).left(11),
             QStringLiteral("Serv: +OK 2"));
}

void tst_DovecotEndToEnd::autoByTls_data()
{
    QTest::addColumn<TlsMode>("mode");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("STLS, verified: plain") << TlsMode::StartTls << true << QStringLiteral("plain");
    QTest::newRow("POP3S, verified: plain") << TlsMode::Implicit << true << QStringLiteral("plain");
    // A certificate taken without its check is no protection: nothing goes.
    QTest::newRow("STLS, any certificate: nothing") << TlsMode::StartTls << false << QString();
    QTest::newRow("no TLS: nothing") << TlsMode::None << true << QString();
}

// Against a server that offers only clear methods, auto logs in only over verified TLS; with
// STLS the capabilities are read before and again after the handshake.
void tst_DovecotEndToEnd::autoByTls()
{
    QFETCH(TlsMode, mode);
    QFETCH(bool, trusted);
    QFETCH(QString, chosen);

    Session session(*m_clearOnly, mode, QStringLiteral("127.0.0.1"));
    if (trusted)
        session.form.setTrustedCaFile(m_clearOnly->caCertificateFile());
    else
        session.form.chkAcceptAnyCertificate->setChecked(true);
    session.form.cbAuth->setMethod(LoginMethod::Auto);
    QVERIFY(session.click(session.form.Button1));

    const QStringList lines = session.rows();
    const QString text = lines.join(u'\n');
    QCOMPARE(lines.count(QStringLiteral("Cli :CAPA")), mode == TlsMode::StartTls ? 2 : 1);
    if (mode == TlsMode::StartTls)
        QVERIFY2(lines.indexOf(QStringLiteral("Cli :STLS")) >
                         lines.indexOf(QStringLiteral("Cli :CAPA")) &&
                     lines.lastIndexOf(QStringLiteral("Cli :CAPA")) >
                         lines.indexOf(QStringLiteral("Cli :STLS")),
                 qPrintable(text));
    if (chosen.isEmpty()) {
        QVERIFY2(text.contains(QStringLiteral("Login: auto found no login method")),
                 qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("Cli :AUTH")) &&
                     !text.contains(QStringLiteral("Cli :user")),
                 qPrintable(text));
    } else {
        QVERIFY2(lines.contains(QStringLiteral("Login: auto chose ") + chosen), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Serv: +OK Logged in.")), qPrintable(text));
    }
    QVERIFY(!text.contains(TestPassword));
}

QTEST_MAIN(tst_DovecotEndToEnd)
#include "tst_DovecotEndToEnd.moc"
