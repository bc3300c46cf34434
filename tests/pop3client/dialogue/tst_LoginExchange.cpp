#include "DialogueTexts.h"
#include "Pop3Dialogue.h"
#include "RecordingHost.h"
#include "ScriptedPop3Server.h"
#include "TClientSocket.h"

#include <QTest>

namespace {

constexpr int ServerWaitMs = 5000;
constexpr int ReplyWaitMs = 2000;

// RFC 7677's client nonce, so that its example exchange can be replayed byte for byte.
const QByteArray ExampleNonce = "rOprNGfwEbeRWgbNEkqO";

// Placeholders in the table for what depends on the port the server listens on: the initial
// response in base64, and its mask.
const QByteArray InitialPlaceholder = "$IR";
const QString MaskPlaceholder = QStringLiteral("$MASK");

QString stars(qsizetype count)
{
    return QString(count, QChar(u'*'));
}

QStringList withHelp(QStringList rows)
{
    for (const QString& help : DialogueTexts::HelpLines)
        rows.append(help);
    return rows;
}

QString refused(const char* method)
{
    return QStringLiteral("Login: the server refused the login by %1; no other method is tried")
        .arg(QLatin1StringView(method));
}

const QString AuthExplained = QStringLiteral(
    "[AUTH]: the server refused the credentials themselves: the login, password or token is "
    "wrong or not allowed to log in");

const QByteArray CramChallenge = "+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
const QString CramChallengeShown =
    QStringLiteral("Serv: + PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+  "
                   "[<1896.697170952@postoffice.reston.mci.net>]");
const QByteArray CramAnswer = "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw";

const QByteArray ScramFirst = "biwsbj11c2VyLHI9ck9wck5HZndFYmVSV2diTkVrcU8=";
const QByteArray ScramServerFirst =
    "+ cj1yT3ByTkdmd0ViZVJXZ2JORWtxTyVodllEcFdVYTJSYVRDQWZ1eEZJbGopaE5sRiRrMCxzPVcyMlphSjBTTlk3c2"
    "9Fc1VFamI2Z1E9PSxpPTQwOTY=";
const QString ScramServerFirstShown =
    QStringLiteral("Serv: ") + QString::fromLatin1(ScramServerFirst) +
    QStringLiteral("  [r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                   "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096]");
const QByteArray ScramFinal =
    "Yz1iaXdzLHI9ck9wck5HZndFYmVSV2diTkVrcU8laHZZRHBXVWEyUmFUQ0FmdXhGSWxqKWhObEYkazAscD1kSHpiWmFw"
    "V0lrNGpVaE4rVXRlOXl0YWc5empmTUhnc3FtbWl6N0FuZFZRPQ==";
const QByteArray ScramServerFinal =
    "+ dj02cnJpVFJCaTIzV3BSUi93dHVwK21NaFVaVW4vZEI1bkxUSlJzamw5NUc0PQ==";
const QByteArray ScramWrongFinal =
    "+ dj1BQUFBVFJCaTIzV3BSUi93dHVwK21NaFVaVW4vZEI1bkxUSlJzamw5NUc0PQ==";

const QByteArray JsonError = "+ "
                             "eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJodHRwczovL"
                             "21haWwuZ29vZ2xlLmNvbS8ifQ==";
const QString JsonErrorShown =
    QStringLiteral("Serv: ") + QString::fromLatin1(JsonError) +
    QStringLiteral("  [{\"status\":\"401\",\"schemes\":\"bearer\",\"scope\":"
                   "\"https://mail.google.com/\"}]");

const QByteArray ApopGreeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";
const QByteArray ApopLine = "APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n";
const QString ApopShown = QStringLiteral("Cli :APOP mrose ") + stars(32);

struct Session
{
    Session()
    {
        socket.setClientType(TClientSocket::ctBlocking);
        socket.OnConnect = [this](TClientSocket& s) { dialogue.ClientSocket1Connect(s); };
        ReplyBounds bounds;
        bounds.replyTimeoutMs = ReplyWaitMs;
        dialogue.setBounds(bounds);
        dialogue.setStreamTimeout(ReplyWaitMs);
    }

    void connectTo(const ScriptedPop3Server& server, LoginMethod method, const QByteArray& login,
                   const QByteArray& secret)
    {
        LoginSettings settings;
        settings.method = method;
        settings.loginShown = QString::fromUtf8(login);
        settings.login = login;
        settings.password = secret;
        settings.passwordLength = secret.size();
        settings.hostShown = QStringLiteral("127.0.0.1");
        settings.clientNonce = ExampleNonce;
        dialogue.setLogin(std::move(settings));
        socket.setHost(QStringLiteral("127.0.0.1"));
        socket.setPort(server.port());
        socket.Open();
    }

    RecordingHost host;
    TClientSocket socket{nullptr};
    Pop3Dialogue dialogue{host, socket};
};

} // namespace

// Each login method against a scripted server: the exact bytes on the wire, the transcript with
// every secret masked, and the end of a refused login, after which nothing else is tried.
class tst_LoginExchange : public QObject
{
    Q_OBJECT

private slots:
    void exchange_data();
    void exchange();
    void capaButtonReadsTheLoginDelay();
};

void tst_LoginExchange::exchange_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("login");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QList<QByteArray>>("replies");
    // The initial response before base64, with "$PORT" for the server's port; empty when the
    // table spells the wire out in full.
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QByteArray>("wire");
    // The rows after the greeting's.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("stillConnected");

    using L = LoginMethod;
    const QByteArray ready = "+OK ready";
    const QByteArray token = "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg";

    QTest::newRow("plain (RFC 4616)")
        << int(L::Plain) << QByteArray("tim") << QByteArray("tanstaaftanstaaf") << ready
        << QList<QByteArray>{"+OK logged in"} << QByteArray()
        << QByteArray("AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n")
        << withHelp({QStringLiteral("Cli :AUTH PLAIN ") + stars(28),
                     QStringLiteral("Serv: +OK logged in")})
        << true;
    QTest::newRow("login, two prompts")
        << int(L::Login) << QByteArray("tim") << QByteArray("tanstaaftanstaaf") << ready
        << QList<QByteArray>{"+ VXNlcm5hbWU6", "+ UGFzc3dvcmQ6", "+OK"} << QByteArray()
        << QByteArray("AUTH LOGIN\r\ndGlt\r\ndGFuc3RhYWZ0YW5zdGFhZg==\r\n")
        << withHelp({QStringLiteral("Cli :AUTH LOGIN"),
                     QStringLiteral("Serv: + VXNlcm5hbWU6  [Username:]"),
                     QStringLiteral("Cli :dGlt"),
                     QStringLiteral("Serv: + UGFzc3dvcmQ6  [Password:]"),
                     QStringLiteral("Cli :") + stars(24), QStringLiteral("Serv: +OK")})
        << true;
    QTest::newRow("cram-md5 (RFC 2195)")
        << int(L::CramMd5) << QByteArray("tim") << QByteArray("tanstaaftanstaaf") << ready
        << QList<QByteArray>{CramChallenge, "+OK"} << QByteArray()
        << QByteArray("AUTH CRAM-MD5\r\n" + CramAnswer + "\r\n")
        << withHelp({QStringLiteral("Cli :AUTH CRAM-MD5"), CramChallengeShown,
                     QStringLiteral("Cli :") + stars(CramAnswer.size()),
                     QStringLiteral("Serv: +OK")})
        << true;
    QTest::newRow("scram-sha-256 (RFC 7677)")
        << int(L::ScramSha256) << QByteArray("user") << QByteArray("pencil") << ready
        << QList<QByteArray>{ScramServerFirst, ScramServerFinal, "+OK"} << QByteArray()
        << QByteArray("AUTH SCRAM-SHA-256 " + ScramFirst + "\r\n" + ScramFinal + "\r\n\r\n")
        << withHelp({QStringLiteral("Cli :AUTH SCRAM-SHA-256 ") + QString::fromLatin1(ScramFirst),
                     ScramServerFirstShown, QStringLiteral("Cli :") + stars(ScramFinal.size()),
                     QStringLiteral("Serv: ") + QString::fromLatin1(ScramServerFinal) +
                         QStringLiteral("  [v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=]"),
                     QStringLiteral("Cli :"), QStringLiteral("Serv: +OK")})
        << true;
    QTest::newRow("scram-sha-256, wrong server signature")
        << int(L::ScramSha256) << QByteArray("user") << QByteArray("pencil") << ready
        << QList<QByteArray>{ScramServerFirst, ScramWrongFinal, "-ERR cancelled"} << QByteArray()
        << QByteArray("AUTH SCRAM-SHA-256 " + ScramFirst + "\r\n" + ScramFinal + "\r\n*\r\n")
        << withHelp({QStringLiteral("Cli :AUTH SCRAM-SHA-256 ") + QString::fromLatin1(ScramFirst),
                     ScramServerFirstShown, QStringLiteral("Cli :") + stars(ScramFinal.size()),
                     QStringLiteral("Serv: ") + QString::fromLatin1(ScramWrongFinal) +
                         QStringLiteral("  [v=AAAATRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=]"),
                     QStringLiteral("Cli :*"), QStringLiteral("Serv: -ERR cancelled"),
                     QStringLiteral("Login: scram-sha-256 ended: the server's SCRAM signature is "
                                    "wrong: it does not know the password's key, so it may not be "
                                    "the server it claims to be")})
        << true;
    QTest::newRow("scram-sha-256, accepted without the signature")
        << int(L::ScramSha256) << QByteArray("user") << QByteArray("pencil") << ready
        << QList<QByteArray>{ScramServerFirst, "+OK"} << QByteArray()
        << QByteArray("AUTH SCRAM-SHA-256 " + ScramFirst + "\r\n" + ScramFinal + "\r\n")
        << QStringList{QStringLiteral("Cli :AUTH SCRAM-SHA-256 ") + QString::fromLatin1(ScramFirst),
                       ScramServerFirstShown, QStringLiteral("Cli :") + stars(ScramFinal.size()),
                       QStringLiteral("Serv: +OK"),
                       QStringLiteral("Login: the server accepted the SCRAM login without proving "
                                      "with its signature that it knows the password's key: the "
                                      "connection was closed")}
        << false;
    QTest::newRow("xoauth2") << int(L::XOAuth2) << QByteArray("someuser@example.com") << token
                             << ready << QList<QByteArray>{"+OK"}
                             << QByteArray("user=someuser@example.com\x01"
                                           "auth=Bearer " +
                                           token + "\x01\x01")
                             << QByteArray("AUTH XOAUTH2 $IR\r\n")
                             << withHelp({QStringLiteral("Cli :AUTH XOAUTH2 $MASK"),
                                          QStringLiteral("Serv: +OK")})
                             << true;
    QTest::newRow("xoauth2, refused with a JSON error")
        << int(L::XOAuth2) << QByteArray("someuser@example.com") << token << ready
        << QList<QByteArray>{JsonError, "-ERR [AUTH] Invalid credentials"}
        << QByteArray("user=someuser@example.com\x01"
                      "auth=Bearer " +
                      token + "\x01\x01")
        << QByteArray("AUTH XOAUTH2 $IR\r\n\r\n")
        << withHelp({QStringLiteral("Cli :AUTH XOAUTH2 $MASK"), JsonErrorShown,
                     QStringLiteral("Cli :"),
                     QStringLiteral("Serv: -ERR [AUTH] Invalid credentials"), AuthExplained,
                     refused("xoauth2")})
        << true;
    QTest::newRow("oauthbearer, refused with a JSON error")
        << int(L::OAuthBearer) << QByteArray("user@example.com") << token << ready
        << QList<QByteArray>{JsonError, "-ERR [AUTH] Invalid"}
        << QByteArray("n,a=user@example.com,\x01host=127.0.0.1\x01port=$PORT\x01"
                      "auth=Bearer " +
                      token + "\x01\x01")
        << QByteArray("AUTH OAUTHBEARER $IR\r\nAQ==\r\n")
        << withHelp({QStringLiteral("Cli :AUTH OAUTHBEARER $MASK"), JsonErrorShown,
                     QStringLiteral("Cli :AQ=="), QStringLiteral("Serv: -ERR [AUTH] Invalid"),
                     AuthExplained, refused("oauthbearer")})
        << true;
    // Too long for the AUTH line: it waits for the server's empty challenge.
    QTest::newRow("xoauth2, long token after the prompt")
        << int(L::XOAuth2) << QByteArray("u") << QByteArray(300, 't') << ready
        << QList<QByteArray>{"+ ", "+OK"}
        << QByteArray("user=u\x01"
                      "auth=Bearer " +
                      QByteArray(300, 't') + "\x01\x01")
        << QByteArray("AUTH XOAUTH2\r\n$IR\r\n")
        << withHelp({QStringLiteral("Cli :AUTH XOAUTH2"), QStringLiteral("Serv: + "),
                     QStringLiteral("Cli :$MASK"), QStringLiteral("Serv: +OK")})
        << true;
    QTest::newRow("apop (RFC 1939)")
        << int(L::Apop) << QByteArray("mrose") << QByteArray("tanstaaf") << ApopGreeting
        << QList<QByteArray>{"+OK maildrop has 1 message"} << QByteArray() << ApopLine
        << withHelp({ApopShown, QStringLiteral("Serv: +OK maildrop has 1 message")}) << true;
    QTest::newRow("apop without a timestamp")
        << int(L::Apop) << QByteArray("mrose") << QByteArray("tanstaaf") << ready
        << QList<QByteArray>{} << QByteArray() << QByteArray()
        << QStringList{QStringLiteral("Login: apop cannot be used: the server's greeting holds no "
                                      "timestamp to make the digest of: nothing was sent")}
        << true;
    QTest::newRow("cram-md5 refused: no other method follows")
        << int(L::CramMd5) << QByteArray("tim") << QByteArray("tanstaaftanstaaf") << ready
        << QList<QByteArray>{CramChallenge, "-ERR [AUTH] no"} << QByteArray()
        << QByteArray("AUTH CRAM-MD5\r\n" + CramAnswer + "\r\n")
        << withHelp({QStringLiteral("Cli :AUTH CRAM-MD5"), CramChallengeShown,
                     QStringLiteral("Cli :") + stars(CramAnswer.size()),
                     QStringLiteral("Serv: -ERR [AUTH] no"), AuthExplained, refused("cram-md5")})
        << true;
    // Shown whole as it came, and the exchange cancelled rather than answered from a part of it.
    QTest::newRow("cram-md5, a challenge too large")
        << int(L::CramMd5) << QByteArray("tim") << QByteArray("tanstaaftanstaaf") << ready
        << QList<QByteArray>{"+ " + QByteArray(20000, 'A'), "-ERR cancelled"} << QByteArray()
        << QByteArray("AUTH CRAM-MD5\r\n*\r\n")
        << withHelp({QStringLiteral("Cli :AUTH CRAM-MD5"),
                     QStringLiteral("Serv: + ") + QString(20000, u'A'), QStringLiteral("Cli :*"),
                     QStringLiteral("Serv: -ERR cancelled"),
                     QStringLiteral("Login: cram-md5 ended: the server's challenge is larger than "
                                    "cram-md5 ever needs")})
        << true;
    QTest::newRow("plain not offered: no other method follows")
        << int(L::Plain) << QByteArray("tim") << QByteArray("tanstaaftanstaaf") << ready
        << QList<QByteArray>{"-ERR Unsupported authentication mechanism"} << QByteArray()
        << QByteArray("AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm\r\n")
        << withHelp({QStringLiteral("Cli :AUTH PLAIN ") + stars(28),
                     QStringLiteral("Serv: -ERR Unsupported authentication mechanism"),
                     refused("plain")})
        << true;

    const QByteArray capa = "+OK\r\nUSER\r\nSASL PLAIN CRAM-MD5\r\n.";
    const QStringList capaRows = {QStringLiteral("Cli :CAPA"), QStringLiteral("Serv: +OK"),
                                  QStringLiteral("USER"), QStringLiteral("SASL PLAIN CRAM-MD5"),
                                  QStringLiteral(".")};
    QTest::newRow("auto in clear: cram-md5 by CAPA")
        << int(L::Auto) << QByteArray("tim") << QByteArray("tanstaaftanstaaf") << ready
        << QList<QByteArray>{capa, CramChallenge, "+OK"} << QByteArray()
        << QByteArray("CAPA\r\nAUTH CRAM-MD5\r\n" + CramAnswer + "\r\n")
        << withHelp(capaRows + QStringList{QStringLiteral("Login: auto chose cram-md5"),
                                           QStringLiteral("Cli :AUTH CRAM-MD5"), CramChallengeShown,
                                           QStringLiteral("Cli :") + stars(CramAnswer.size()),
                                           QStringLiteral("Serv: +OK")})
        << true;
    QTest::newRow("auto in clear: never plain or user")
        << int(L::Auto) << QByteArray("tim") << QByteArray("tanstaaftanstaaf") << ready
        << QList<QByteArray>{"+OK\r\nUSER\r\nSASL PLAIN LOGIN\r\n."} << QByteArray()
        << QByteArray("CAPA\r\n")
        << QStringList{QStringLiteral("Cli :CAPA"),
                       QStringLiteral("Serv: +OK"),
                       QStringLiteral("USER"),
                       QStringLiteral("SASL PLAIN LOGIN"),
                       QStringLiteral("."),
                       QStringLiteral("Login: auto found no login method to use without TLS: the "
                                      "server offers neither SCRAM-SHA-256, CRAM-MD5 nor APOP, and "
                                      "the password goes in clear only over TLS with a verified "
                                      "certificate: nothing was sent")}
        << true;
    QTest::newRow("auto, CAPA refused: apop by the greeting")
        << int(L::Auto) << QByteArray("mrose") << QByteArray("tanstaaf") << ApopGreeting
        << QList<QByteArray>{"-ERR unknown command", "+OK"} << QByteArray()
        << QByteArray("CAPA\r\n" + ApopLine)
        << withHelp({QStringLiteral("Cli :CAPA"), QStringLiteral("Serv: -ERR unknown command"),
                     QStringLiteral("Login: auto chose apop"), ApopShown,
                     QStringLiteral("Serv: +OK")})
        << true;
    QTest::newRow("auto, CAPA refused, in clear: nothing")
        << int(L::Auto) << QByteArray("tim") << QByteArray("tanstaaftanstaaf") << ready
        << QList<QByteArray>{"-ERR unknown command"} << QByteArray() << QByteArray("CAPA\r\n")
        << QStringList{QStringLiteral("Cli :CAPA"), QStringLiteral("Serv: -ERR unknown command"),
                       QStringLiteral("Login: auto found no login method to use: the server "
                                      "answered no capability list, its greeting has no APOP "
                                      "timestamp, and the password goes in clear only over TLS "
                                      "with a verified certificate: nothing was sent")}
        << true;
    QTest::newRow("auto: the login delay from CAPA explains the refusal")
        << int(L::Auto) << QByteArray("tim") << QByteArray("tanstaaftanstaaf") << ready
        << QList<QByteArray>{"+OK\r\nSASL CRAM-MD5\r\nLOGIN-DELAY 900\r\n.", CramChallenge,
                             "-ERR [LOGIN-DELAY] wait"}
        << QByteArray() << QByteArray("CAPA\r\nAUTH CRAM-MD5\r\n" + CramAnswer + "\r\n")
        << withHelp({QStringLiteral("Cli :CAPA"), QStringLiteral("Serv: +OK"),
                     QStringLiteral("SASL CRAM-MD5"), QStringLiteral("LOGIN-DELAY 900"),
                     QStringLiteral("."), QStringLiteral("Login: auto chose cram-md5"),
                     QStringLiteral("Cli :AUTH CRAM-MD5"), CramChallengeShown,
                     QStringLiteral("Cli :") + stars(CramAnswer.size()),
                     QStringLiteral("Serv: -ERR [LOGIN-DELAY] wait"),
                     QStringLiteral("[LOGIN-DELAY]: the server allows a login only every 900 "
                                    "seconds"),
                     refused("cram-md5")})
        << true;
}

void tst_LoginExchange::exchange()
{
    QFETCH(int, method);
    QFETCH(QByteArray, login);
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, greeting);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, rows);
    QFETCH(bool, stillConnected);

    ScriptedPop3Server server;
    server.send(greeting + "\r\n");
    for (const QByteArray& reply : replies)
        server.readLine().send(reply + "\r\n");
    server.start();

    const QByteArray encoded =
        QByteArray(initial).replace("$PORT", QByteArray::number(server.port())).toBase64();
    wire.replace(InitialPlaceholder, encoded);
    for (QString& row : rows)
        row.replace(MaskPlaceholder, stars(encoded.size()));

    Session session;
    session.connectTo(server, LoginMethod(method), login, secret);
    QVERIFY(server.waitFinished(ServerWaitMs));
    QCOMPARE(session.host.rows(),
             QStringList{QStringLiteral("Serv: ") + QString::fromLatin1(greeting)} + rows);
    QCOMPARE(session.socket.Active(), stillConnected);
    // Every row where the server ends the login with "+OK" and the client says nothing against it
    // logs in; every other fails.
    bool accepted = !replies.isEmpty() && replies.last().startsWith("+OK");
    for (const QString& row : std::as_const(rows)) {
        if (row.startsWith(QStringLiteral("Login: ")) &&
            !row.startsWith(QStringLiteral("Login: auto chose ")))
            accepted = false;
    }
    QCOMPARE(session.dialogue.loginOutcome(),
             accepted ? Pop3Dialogue::LoginOutcome::Accepted : Pop3Dialogue::LoginOutcome::Failed);

    // Everything the client sent is in: closing makes the server see the end after it.
    session.socket.Close();
    QVERIFY(server.waitClientClosed(ServerWaitMs));
    QCOMPARE(server.received(), wire);

    // The secret, and the base64 forms it went out in, are in no line of the transcript.
    QList<QByteArray> secretForms = {secret, secret.toBase64()};
    if (!initial.isEmpty())
        secretForms.append(encoded);
    for (const QByteArray& form : secretForms)
        QVERIFY2(!session.host.raw.contains(form), form.constData());
    QVERIFY(!session.host.status.contains(QString::fromLatin1(secret)));
}

// A CAPA given after the login is read too, so that a later refusal can say the delay.
void tst_LoginExchange::capaButtonReadsTheLoginDelay()
{
    ScriptedPop3Server server;
    server.send("+OK ready\r\n")
        .readLine()
        .send("+OK\r\nLOGIN-DELAY 300\r\n.\r\n")
        .readLine()
        .send("-ERR [LOGIN-DELAY] too soon\r\n");
    server.start();
    Session session;
    LoginSettings settings;
    settings.logIn = false;
    session.dialogue.setLogin(std::move(settings));
    session.socket.setHost(QStringLiteral("127.0.0.1"));
    session.socket.setPort(server.port());
    session.socket.Open();

    session.dialogue.btnCmdClick({DialogueTexts::CapaCommand, "CAPA"});
    QVERIFY(session.dialogue.capabilities());
    QCOMPARE(session.dialogue.capabilities()->loginDelaySeconds(), std::optional<int>(300));
    session.dialogue.btnCmdClick({QStringLiteral("USER x"), "USER x"});
    const QString explained =
        QStringLiteral("[LOGIN-DELAY]: the server allows a login only every 300 seconds");
    QVERIFY(session.host.rows().contains(explained));
    QCOMPARE(session.host.status, explained);
}

QTEST_MAIN(tst_LoginExchange)
#include "tst_LoginExchange.moc"
