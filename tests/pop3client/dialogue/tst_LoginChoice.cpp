#include "LoginChoice.h"
#include "Pop3Capabilities.h"
#include "ResponseCodes.h"

#include <QTest>

namespace {

const QByteArray EveryMechanism = "+OK\r\nUSER\r\nSASL PLAIN LOGIN CRAM-MD5 SCRAM-SHA-256 "
                                  "XOAUTH2 OAUTHBEARER\r\n.\r\n";

} // namespace

// Which method runs where: the table of the rules that keep a secret off a connection that others
// may read, and what the server's capability list and response codes are taken to say.
class tst_LoginChoice : public QObject
{
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void capabilities();
    void responseCodes_data();
    void responseCodes();
};

void tst_LoginChoice::choose_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("verifiedTls");
    QTest::addColumn<bool>("loopback");
    QTest::addColumn<bool>("timestamp");
    // Empty: CAPA not asked or failed.
    QTest::addColumn<QByteArray>("capa");
    // -1: no method runs, and the refusal says why.
    QTest::addColumn<int>("chosen");

    const int none = -1;
    const auto m = [](LoginMethod method) { return int(method); };
    using L = LoginMethod;

    // Chosen by name, a method runs as chosen; the default user counts as chosen.
    QTest::newRow("user in clear")
        << m(L::User) << false << false << false << QByteArray() << m(L::User);
    QTest::newRow("plain in clear")
        << m(L::Plain) << false << false << false << QByteArray() << m(L::Plain);
    QTest::newRow("login in clear")
        << m(L::Login) << false << false << false << QByteArray() << m(L::Login);
    QTest::newRow("cram-md5 in clear")
        << m(L::CramMd5) << false << false << false << QByteArray() << m(L::CramMd5);
    QTest::newRow("apop with a timestamp")
        << m(L::Apop) << false << false << true << QByteArray() << m(L::Apop);
    QTest::newRow("apop without one")
        << m(L::Apop) << true << false << false << QByteArray() << none;
    // A token only over verified TLS or to this machine.
    QTest::newRow("xoauth2 in clear")
        << m(L::XOAuth2) << false << false << false << EveryMechanism << none;
    QTest::newRow("oauthbearer in clear")
        << m(L::OAuthBearer) << false << false << false << EveryMechanism << none;
    QTest::newRow("xoauth2 over verified TLS")
        << m(L::XOAuth2) << true << false << false << QByteArray() << m(L::XOAuth2);
    QTest::newRow("oauthbearer to loopback")
        << m(L::OAuthBearer) << false << true << false << QByteArray() << m(L::OAuthBearer);

    // Auto by the capability list, strongest first.
    QTest::newRow("auto: scram first")
        << m(L::Auto) << false << false << true << EveryMechanism << m(L::ScramSha256);
    QTest::newRow("auto: cram-md5 next")
        << m(L::Auto) << false << false << true << QByteArray("+OK\r\nSASL PLAIN cram-md5\r\n.\r\n")
        << m(L::CramMd5);
    QTest::newRow("auto: apop next")
        << m(L::Auto) << false << false << true << QByteArray("+OK\r\nUSER\r\nSASL PLAIN\r\n.\r\n")
        << m(L::Apop);
    QTest::newRow("auto: never plain in clear")
        << m(L::Auto) << false << false << false
        << QByteArray("+OK\r\nUSER\r\nSASL PLAIN LOGIN\r\n.\r\n") << none;
    QTest::newRow("auto: not even to loopback")
        << m(L::Auto) << false << true << false << QByteArray("+OK\r\nUSER\r\n.\r\n") << none;
    QTest::newRow("auto: plain over verified TLS")
        << m(L::Auto) << true << false << false
        << QByteArray("+OK\r\nUSER\r\nSASL LOGIN PLAIN\r\n.\r\n") << m(L::Plain);
    QTest::newRow("auto: login over verified TLS")
        << m(L::Auto) << true << false << false << QByteArray("+OK\r\nUSER\r\nSASL LOGIN\r\n.\r\n")
        << m(L::Login);
    QTest::newRow("auto: user over verified TLS")
        << m(L::Auto) << true << false << false << QByteArray("+OK\r\nUSER\r\n.\r\n") << m(L::User);
    QTest::newRow("auto: never oauth")
        << m(L::Auto) << true << false << false
        << QByteArray("+OK\r\nSASL XOAUTH2 OAUTHBEARER\r\n.\r\n") << none;
    // Auto without a capability list.
    QTest::newRow("auto, no CAPA: apop")
        << m(L::Auto) << false << false << true << QByteArray() << m(L::Apop);
    QTest::newRow("auto, no CAPA: user over verified TLS")
        << m(L::Auto) << true << false << false << QByteArray() << m(L::User);
    QTest::newRow("auto, no CAPA, in clear: nothing")
        << m(L::Auto) << false << false << false << QByteArray() << none;
}

void tst_LoginChoice::choose()
{
    QFETCH(int, selected);
    QFETCH(bool, verifiedTls);
    QFETCH(bool, loopback);
    QFETCH(bool, timestamp);
    QFETCH(QByteArray, capa);
    QFETCH(int, chosen);

    LoginChoice::Connection connection{verifiedTls, loopback, timestamp, std::nullopt};
    if (!capa.isEmpty())
        connection.capabilities = Pop3Capabilities::fromReply(capa);
    const LoginChoice::Choice choice = LoginChoice::choose(LoginMethod(selected), connection);
    QCOMPARE(choice.method ? int(*choice.method) : -1, chosen);
    QCOMPARE(choice.refusal.isEmpty(), chosen >= 0);
}

void tst_LoginChoice::capabilities()
{
    const Pop3Capabilities list = Pop3Capabilities::fromReply(
        "+OK Capability list follows\r\nTOP\r\nuser\r\nSASL  plain Cram-MD5\r\nLOGIN-DELAY 900\r\n"
        "RESP-CODES\r\n.\r\nSASL XOAUTH2\r\n");
    QVERIFY(list.has("USER"));
    QVERIFY(list.has("resp-codes"));
    QVERIFY(!list.has("STLS"));
    QCOMPARE(list.saslMechanisms(), (QList<QByteArray>{"PLAIN", "CRAM-MD5"}));
    QVERIFY(list.offersSasl("cram-md5"));
    QVERIFY(!list.offersSasl("XOAUTH2"));
    QCOMPARE(list.loginDelaySeconds(), std::optional<int>(900));
    QVERIFY(!Pop3Capabilities::fromReply("+OK\r\nLOGIN-DELAY soon\r\n.\r\n").loginDelaySeconds());
    QVERIFY(Pop3Capabilities::fromReply("+OK\r\n.\r\n").isEmpty());
}

void tst_LoginChoice::responseCodes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("loginDelay");
    QTest::addColumn<QString>("explanation");

    QTest::newRow("none") << QByteArray("-ERR no such message\r\n") << -1 << QString();
    QTest::newRow("not at the start") << QByteArray("-ERR see [AUTH] below\r\n") << -1 << QString();
    QTest::newRow("unknown code") << QByteArray("-ERR [XYZZY] what\r\n") << -1 << QString();
    QTest::newRow("AUTH") << QByteArray("-ERR [AUTH] Authentication failed.\r\n") << -1
                          << QStringLiteral("[AUTH]: the server refused the credentials "
                                            "themselves: the login, password or token is wrong "
                                            "or not allowed to log in");
    QTest::newRow("SYS/TEMP") << QByteArray("-ERR [SYS/TEMP] try later\r\n") << -1
                              << QStringLiteral("[SYS/TEMP]: a passing problem on the server's "
                                                "side; the same login may succeed later");
    QTest::newRow("SYS/TEMP with a further part")
        << QByteArray("-ERR [sys/temp/disk] full\r\n") << -1
        << QStringLiteral("[SYS/TEMP/DISK]: a passing problem on the server's side; the same "
                          "login may succeed later");
    QTest::newRow("SYS/PERM") << QByteArray("-ERR [SYS/PERM] gone\r\n") << -1
                              << QStringLiteral("[SYS/PERM]: a lasting problem on the server's "
                                                "side; trying again will not help until the "
                                                "server is put right");
    QTest::newRow("IN-USE") << QByteArray("-ERR [IN-USE] locked\r\n") << -1
                            << QStringLiteral("[IN-USE]: the mailbox is in use by another "
                                              "session, which holds its lock");
    QTest::newRow("LOGIN-DELAY known")
        << QByteArray("-ERR [LOGIN-DELAY] wait\r\n") << 900
        << QStringLiteral("[LOGIN-DELAY]: the server allows a login only every 900 seconds");
    QTest::newRow("LOGIN-DELAY unknown")
        << QByteArray("-ERR [LOGIN-DELAY] wait\r\n") << -1
        << QStringLiteral("[LOGIN-DELAY]: the server allows a login only at intervals; wait "
                          "before the next one");
    QTest::newRow("UTF8") << QByteArray("-ERR [UTF8] needs UTF8\r\n") << -1
                          << QStringLiteral("[UTF8]: the mailbox needs UTF-8 mode: send the UTF8 "
                                            "command before logging in");
    QTest::newRow("on +OK") << QByteArray("+OK [IN-USE] odd but told\r\n") << -1
                            << QStringLiteral("[IN-USE]: the mailbox is in use by another "
                                              "session, which holds its lock");
}

void tst_LoginChoice::responseCodes()
{
    QFETCH(QByteArray, line);
    QFETCH(int, loginDelay);
    QFETCH(QString, explanation);
    QCOMPARE(ResponseCodes::explanation(line, loginDelay < 0 ? std::optional<int>()
                                                             : std::optional<int>(loginDelay)),
             explanation);
}

QTEST_APPLESS_MAIN(tst_LoginChoice)
#include "tst_LoginChoice.moc"
