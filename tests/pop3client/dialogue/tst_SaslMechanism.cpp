#include "ApopDigest.h"
#include "SaslMechanism.h"
#include "ScramSha256.h"

#include <QTest>

namespace {

SaslMechanism::Credentials credentials(const QByteArray& login, const QByteArray& secret)
{
    return {login, secret, "mail.example.com", 995, {}};
}

QByteArray fromBase64(const char* text)
{
    return QByteArray::fromBase64(QByteArray(text));
}

} // namespace

// Every mechanism byte for byte against the examples of its definition, and each way a server
// can lead one astray.
class tst_SaslMechanism : public QObject
{
    Q_OBJECT

private slots:
    void initialResponse_data();
    void initialResponse();
    void plainHasNoFurtherStep();
    void loginAnswersTwoPrompts();
    void cramMd5();
    void scramSha256();
    void scramRefusesAWrongServer_data();
    void scramRefusesAWrongServer();
    void oauthErrorContinuations_data();
    void oauthErrorContinuations();
    void apopTimestamp_data();
    void apopTimestamp();
    void apopDigest();
    void noMechanismForTheOtherMethods();
};

void tst_SaslMechanism::initialResponse_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("login");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");

    // RFC 4616: no authorisation identity, then the login and the password after a NUL each.
    QTest::newRow("plain") << int(LoginMethod::Plain) << QByteArray("tim")
                           << QByteArray("tanstaaftanstaaf") << QByteArray("PLAIN")
                           << QByteArray("\0tim\0tanstaaftanstaaf", 21);
    QTest::newRow("xoauth2") << int(LoginMethod::XOAuth2) << QByteArray("someuser@example.com")
                             << QByteArray("ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg")
                             << QByteArray("XOAUTH2")
                             << QByteArray(
                                    "user=someuser@example.com\x01"
                                    "auth=Bearer ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"
                                    "\x01\x01");
    QTest::newRow("oauthbearer")
        << int(LoginMethod::OAuthBearer) << QByteArray("user@example.com")
        << QByteArray("vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==") << QByteArray("OAUTHBEARER")
        << QByteArray("n,a=user@example.com,\x01"
                      "host=mail.example.com\x01"
                      "port=995\x01"
                      "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01");
    // A comma or an equals sign in the login cannot end the GS2 field early.
    QTest::newRow("oauthbearer, login escaped")
        << int(LoginMethod::OAuthBearer) << QByteArray("a=b,c") << QByteArray("t")
        << QByteArray("OAUTHBEARER")
        << QByteArray("n,a=a=3Db=2Cc,\x01host=mail.example.com\x01port=995\x01"
                      "auth=Bearer t\x01\x01");
    QTest::newRow("scram-sha-256")
        << int(LoginMethod::ScramSha256) << QByteArray("user") << QByteArray("pencil")
        << QByteArray("SCRAM-SHA-256") << QByteArray();
    QTest::newRow("login") << int(LoginMethod::Login) << QByteArray("tim") << QByteArray("x")
                           << QByteArray("LOGIN") << QByteArray();
    QTest::newRow("cram-md5") << int(LoginMethod::CramMd5) << QByteArray("tim") << QByteArray("x")
                              << QByteArray("CRAM-MD5") << QByteArray();
}

void tst_SaslMechanism::initialResponse()
{
    QFETCH(int, method);
    QFETCH(QByteArray, login);
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);

    const auto mechanism = SaslMechanism::create(LoginMethod(method), credentials(login, secret));
    QVERIFY(mechanism);
    QCOMPARE(mechanism->name(), name);
    const std::optional<SaslMechanism::Step> initial = mechanism->initialResponse();
    if (LoginMethod(method) == LoginMethod::ScramSha256) {
        QVERIFY(initial);
        QVERIFY(initial->response.startsWith("n,,n=user,r="));
        QVERIFY(!initial->secret);
        return;
    }
    if (expected.isEmpty()) {
        // The mechanism starts with the server's challenge.
        QVERIFY(!initial);
        return;
    }
    QVERIFY(initial);
    QCOMPARE(initial->response, expected);
    QVERIFY(initial->secret);
    QVERIFY(initial->error.isEmpty());
}

void tst_SaslMechanism::plainHasNoFurtherStep()
{
    const auto plain = SaslMechanism::create(LoginMethod::Plain, credentials("tim", "pw"));
    QVERIFY(plain->initialResponse());
    QVERIFY(!plain->respond("more?").error.isEmpty());
}

void tst_SaslMechanism::loginAnswersTwoPrompts()
{
    const auto login = SaslMechanism::create(LoginMethod::Login, credentials("tim", "tanstaaf"));
    const SaslMechanism::Step user = login->respond(fromBase64("VXNlcm5hbWU6"));
    QCOMPARE(user.response, QByteArray("tim"));
    QVERIFY(!user.secret);
    const SaslMechanism::Step password = login->respond(fromBase64("UGFzc3dvcmQ6"));
    QCOMPARE(password.response, QByteArray("tanstaaf"));
    QVERIFY(password.secret);
    QVERIFY(!login->respond("again").error.isEmpty());
}

// RFC 2195's example.
void tst_SaslMechanism::cramMd5()
{
    const auto cram =
        SaslMechanism::create(LoginMethod::CramMd5, credentials("tim", "tanstaaftanstaaf"));
    const QByteArray challenge =
        fromBase64("PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+");
    QCOMPARE(challenge, QByteArray("<1896.697170952@postoffice.reston.mci.net>"));
    const SaslMechanism::Step step = cram->respond(challenge);
    QCOMPARE(step.response, QByteArray("tim b913a602c7eda7a495b4e6e7334d3890"));
    QCOMPARE(step.response.toBase64(),
             QByteArray("dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw"));
    QVERIFY(step.secret);
    QVERIFY(!cram->respond(challenge).error.isEmpty());
}

// RFC 7677's example, with its client nonce.
void tst_SaslMechanism::scramSha256()
{
    ScramSha256 scram(credentials("user", "pencil"), "rOprNGfwEbeRWgbNEkqO");
    QCOMPARE(scram.initialResponse()->response, QByteArray("n,,n=user,r=rOprNGfwEbeRWgbNEkqO"));
    const SaslMechanism::Step final =
        scram.respond("r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                      "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096");
    QVERIFY2(final.error.isEmpty(), qPrintable(final.error));
    QCOMPARE(final.response, QByteArray("c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$"
                                        "k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ="));
    QVERIFY(final.secret);
    QVERIFY(!scram.acceptedWithoutProof().isEmpty());
    const SaslMechanism::Step verified =
        scram.respond("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=");
    QVERIFY2(verified.error.isEmpty(), qPrintable(verified.error));
    QVERIFY(verified.response.isEmpty());
    QVERIFY(scram.acceptedWithoutProof().isEmpty());
}

void tst_SaslMechanism::scramRefusesAWrongServer_data()
{
    QTest::addColumn<QByteArray>("serverFirst");
    QTest::addColumn<QByteArray>("serverFinal");

    const QByteArray good = "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                            "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
    QTest::newRow("wrong signature")
        << good << QByteArray("v=AAAATRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=");
    QTest::newRow("signature missing") << good << QByteArray("x=1");
    QTest::newRow("server error") << good << QByteArray("e=invalid-proof");
    QTest::newRow("nonce not extended")
        << QByteArray("r=somethingElse,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096") << QByteArray();
    QTest::newRow("nonce not extended at all")
        << QByteArray("r=rOprNGfwEbeRWgbNEkqO,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096") << QByteArray();
    QTest::newRow("rounds beyond the bound")
        << QByteArray("r=rOprNGfwEbeRWgbNEkqOx,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=2000000000")
        << QByteArray();
    QTest::newRow("no rounds") << QByteArray("r=rOprNGfwEbeRWgbNEkqOx,s=W22ZaJ0SNY7soEsUEjb6gQ==")
                               << QByteArray();
    QTest::newRow("mandatory extension")
        << QByteArray("m=ext,r=rOprNGfwEbeRWgbNEkqOx,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096")
        << QByteArray();
}

void tst_SaslMechanism::scramRefusesAWrongServer()
{
    QFETCH(QByteArray, serverFirst);
    QFETCH(QByteArray, serverFinal);
    ScramSha256 scram(credentials("user", "pencil"), "rOprNGfwEbeRWgbNEkqO");
    scram.initialResponse();
    const SaslMechanism::Step final = scram.respond(serverFirst);
    if (serverFinal.isEmpty()) {
        QVERIFY(!final.error.isEmpty());
        QVERIFY(final.response.isEmpty());
    } else {
        QVERIFY(final.error.isEmpty());
        QVERIFY(!scram.respond(serverFinal).error.isEmpty());
    }
    QVERIFY(!scram.acceptedWithoutProof().isEmpty());
}

void tst_SaslMechanism::oauthErrorContinuations_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("xoauth2: an empty line") << int(LoginMethod::XOAuth2) << QByteArray();
    QTest::newRow("oauthbearer: a lone ^A") << int(LoginMethod::OAuthBearer) << QByteArray("\x01");
}

// A refused token comes as a challenge with a JSON error; the answer lets the server send its
// final "-ERR", and a second challenge is not answered.
void tst_SaslMechanism::oauthErrorContinuations()
{
    QFETCH(int, method);
    QFETCH(QByteArray, answer);
    const auto oauth = SaslMechanism::create(LoginMethod(method), credentials("u", "token"));
    QVERIFY(oauth->initialResponse());
    const SaslMechanism::Step step = oauth->respond(
        R"({"status":"401","schemes":"bearer","scope":"https://mail.example.com/"})");
    QVERIFY(step.error.isEmpty());
    QCOMPARE(step.response, answer);
    QVERIFY(!step.secret);
    QVERIFY(!oauth->respond("{}").error.isEmpty());
}

void tst_SaslMechanism::apopTimestamp_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("timestamp");
    QTest::newRow("RFC 1939") << QByteArray(
                                     "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n")
                              << QByteArray("<1896.697170952@dbc.mtview.ca.us>");
    QTest::newRow("none") << QByteArray("+OK Dovecot ready.\r\n") << QByteArray();
    QTest::newRow("brackets without @") << QByteArray("+OK <ready>\r\n") << QByteArray();
    QTest::newRow("blank inside") << QByteArray("+OK <a b@c>\r\n") << QByteArray();
    QTest::newRow("after a stray <")
        << QByteArray("+OK 1 < 2 <77.1@host>\r\n") << QByteArray("<77.1@host>");
    QTest::newRow("only on the first line")
        << QByteArray("+OK ready\r\n<1@host>\r\n") << QByteArray();
}

void tst_SaslMechanism::apopTimestamp()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, timestamp);
    QCOMPARE(ApopDigest::timestampOf(greeting).value_or(QByteArray()), timestamp);
}

// RFC 1939's example.
void tst_SaslMechanism::apopDigest()
{
    QCOMPARE(ApopDigest::digest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
             QByteArray("c4c9334bac560ecc979e58001b3e22fb"));
}

void tst_SaslMechanism::noMechanismForTheOtherMethods()
{
    for (const LoginMethod method : {LoginMethod::User, LoginMethod::Apop, LoginMethod::Auto})
        QVERIFY(!SaslMechanism::create(method, credentials("u", "p")));
}

QTEST_APPLESS_MAIN(tst_SaslMechanism)
#include "tst_SaslMechanism.moc"
