#include "CertificateFields.h"
#include "LeafCertificates.h"
#include "LocalAuthority.h"
#include "TlsError.h"

#include <QTemporaryDir>
#include <QTest>

#include <openssl/x509v3.h>

#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr std::time_t kDay = 24 * 3600;

std::time_t timeOf(const ASN1_TIME* time)
{
    struct tm broken = {};
    ASN1_TIME_to_tm(time, &broken);
    return timegm(&broken);
}

// The library's verify code for the leaf against the authority alone, as a TLS client checks a
// server: the chain and the serverAuth purpose.
int verifyAgainst(X509* authority, X509* leaf)
{
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, authority);
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, leaf, nullptr);
    X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
    const int verified = X509_verify_cert(context);
    const int code = verified == 1 ? X509_V_OK : X509_STORE_CTX_get_error(context);
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
    return code;
}

bool matchesHost(X509* leaf, const char* host)
{
    return X509_check_host(leaf, host, 0, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

bool matchesAddress(X509* leaf, const char* address)
{
    return X509_check_ip_asc(leaf, address, 0) == 1;
}

// An authority made in the test that ends in the given number of seconds.
struct ShortAuthority
{
    OpenSsl::Key key{EVP_EC_gen("P-256")};
    OpenSsl::Certificate certificate{X509_new()};

    explicit ShortAuthority(std::time_t lifetime)
    {
        X509* made = certificate.get();
        const std::time_t now = std::time(nullptr);
        X509_set_version(made, 2);
        CertificateFields::setRandomSerial(made);
        CertificateFields::setValidity(made, now - kDay, now + lifetime);
        CertificateFields::setCommonName(X509_get_subject_name(made), "short authority");
        X509_set_issuer_name(made, X509_get_subject_name(made));
        X509_set_pubkey(made, key.get());
        CertificateFields::addExtension(made, made, NID_basic_constraints, "critical,CA:TRUE");
        CertificateFields::addExtension(made, made, NID_key_usage, "critical,keyCertSign");
        CertificateFields::addExtension(made, made, NID_subject_key_identifier, "hash");
        X509_sign(made, key.get(), EVP_sha256());
    }
};

} // namespace

class tst_LeafCertificates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void forTheServerName();
    void withoutAServerName_data();
    void withoutAServerName();
    void itsFields();
    void neverPastTheAuthority();
    void usableNames_data();
    void usableNames();
    void leastRecentlyUsedDropped();
    void noNameAtAll();
    void sharedByThreads();

private:
    QTemporaryDir m_folder;
    std::unique_ptr<LocalAuthority> m_authority;
};

void tst_LeafCertificates::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_authority = std::make_unique<LocalAuthority>(LocalAuthority::openOrCreate(m_folder.path()));
}

void tst_LeafCertificates::forTheServerName()
{
    LeafCertificates leaves(*m_authority);
    const OpenSsl::Certificate leaf = leaves.forConnection(
        {"Mail.Example.org", QStringLiteral("127.0.0.1"), QStringLiteral("pop.example.net")});

    QCOMPARE(verifyAgainst(m_authority->certificate(), leaf.get()), X509_V_OK);
    QVERIFY(matchesHost(leaf.get(), "mail.example.org"));
    // The name the client asked for alone: neither address nor the remote host.
    QVERIFY(!matchesHost(leaf.get(), "pop.example.net"));
    QVERIFY(!matchesAddress(leaf.get(), "127.0.0.1"));
    QCOMPARE(X509_check_private_key(leaf.get(), leaves.key()), 1);
    // The subject names the first name as it is, without the type of the name.
    char subject[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(leaf.get()), NID_commonName, subject,
                              sizeof subject);
    QCOMPARE(QByteArray(subject), QByteArray("mail.example.org"));
}

void tst_LeafCertificates::withoutAServerName_data()
{
    QTest::addColumn<QByteArray>("serverName");

    QTest::newRow("no SNI") << QByteArray();
    QTest::newRow("wildcard") << QByteArray("*.example.org");
    QTest::newRow("underscore") << QByteArray("mail_1.example.org");
    QTest::newRow("an address") << QByteArray("192.0.2.1");
    QTest::newRow("too long") << QByteArray(254, 'a');
}

void tst_LeafCertificates::withoutAServerName()
{
    QFETCH(QByteArray, serverName);
    LeafCertificates leaves(*m_authority);

    const OpenSsl::Certificate byName = leaves.forConnection(
        {serverName, QStringLiteral("127.0.0.1"), QStringLiteral("Pop.Example.net")});
    const OpenSsl::Certificate byAddress =
        leaves.forConnection({serverName, QStringLiteral("::1"), QStringLiteral("192.0.2.7")});

    QCOMPARE(verifyAgainst(m_authority->certificate(), byName.get()), X509_V_OK);
    QVERIFY(matchesAddress(byName.get(), "127.0.0.1"));
    QVERIFY(matchesHost(byName.get(), "pop.example.net"));
    QCOMPARE(verifyAgainst(m_authority->certificate(), byAddress.get()), X509_V_OK);
    QVERIFY(matchesAddress(byAddress.get(), "::1"));
    QVERIFY(matchesAddress(byAddress.get(), "192.0.2.7"));
    if (!serverName.isEmpty())
        QVERIFY(!matchesHost(byName.get(), serverName.constData()));
}

void tst_LeafCertificates::itsFields()
{
    LeafCertificates leaves(*m_authority);
    const OpenSsl::Certificate leaf =
        leaves.forConnection({"mail.example.org", QStringLiteral("127.0.0.1"), QString()});
    const std::time_t now = std::time(nullptr);

    QCOMPARE(X509_check_ca(leaf.get()), 0);
    QCOMPARE(X509_check_purpose(leaf.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
    QVERIFY(X509_get_extended_key_usage(leaf.get()) & XKU_SSL_SERVER);
    const std::time_t notBefore = timeOf(X509_get0_notBefore(leaf.get()));
    const std::time_t notAfter = timeOf(X509_get0_notAfter(leaf.get()));
    QVERIFY(notBefore <= now - kDay + 60 && notBefore >= now - kDay - 60);
    QVERIFY(notAfter <= now + 365 * kDay + 60);
    QVERIFY(notAfter <= m_authority->notAfter());
}

void tst_LeafCertificates::neverPastTheAuthority()
{
    const ShortAuthority authority(30 * kDay);
    LeafCertificates leaves(authority.key.get(), authority.certificate.get());

    const OpenSsl::Certificate leaf =
        leaves.forConnection({"mail.example.org", QStringLiteral("127.0.0.1"), QString()});

    QCOMPARE(timeOf(X509_get0_notAfter(leaf.get())),
             timeOf(X509_get0_notAfter(authority.certificate.get())));
    QCOMPARE(verifyAgainst(authority.certificate.get(), leaf.get()), X509_V_OK);
}

void tst_LeafCertificates::usableNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("usable");

    QTest::newRow("plain") << QByteArray("example.org") << true;
    QTest::newRow("one label") << QByteArray("localhost") << true;
    QTest::newRow("digits and hyphens") << QByteArray("a-1.2b.example") << true;
    QTest::newRow("253 bytes") << (QByteArray(63, 'a') + '.' + QByteArray(63, 'b') + '.' +
                                   QByteArray(63, 'c') + '.' + QByteArray(61, 'd'))
                               << true;
    QTest::newRow("254 bytes") << (QByteArray(63, 'a') + '.' + QByteArray(63, 'b') + '.' +
                                   QByteArray(63, 'c') + '.' + QByteArray(62, 'd'))
                               << false;
    QTest::newRow("label of 64") << QByteArray(64, 'a') << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("wildcard") << QByteArray("*.example.org") << false;
    QTest::newRow("empty label") << QByteArray("a..example") << false;
    QTest::newRow("trailing dot") << QByteArray("example.org.") << false;
    QTest::newRow("leading hyphen") << QByteArray("-a.example") << false;
    QTest::newRow("blank") << QByteArray("a b.example") << false;
    QTest::newRow("NUL") << QByteArray("a\0b.example", 11) << false;
    QTest::newRow("comma") << QByteArray("a,DNS:b.example") << false;
    QTest::newRow("address") << QByteArray("10.0.0.1") << false;
    QTest::newRow("UTF-8") << QByteArray("b\xc3\xbc"
                                         "cher.example")
                           << false;
}

void tst_LeafCertificates::usableNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, usable);

    QCOMPARE(LeafCertificates::isUsableName(name), usable);
}

void tst_LeafCertificates::leastRecentlyUsedDropped()
{
    LeafCertificates leaves(*m_authority, 3);
    const auto leafFor = [&](const char* name) {
        return leaves.forConnection({name, QStringLiteral("127.0.0.1"), QString()});
    };
    const OpenSsl::Certificate a = leafFor("a.example");
    const OpenSsl::Certificate b = leafFor("b.example");
    leafFor("c.example");
    QCOMPARE(leafFor("a.example").get(), a.get());

    leafFor("d.example"); // drops b, the least recently used

    QCOMPARE(leaves.cachedCount(), 3);
    QCOMPARE(leafFor("a.example").get(), a.get());
    QVERIFY(leafFor("b.example").get() != b.get());
    QCOMPARE(leaves.cachedCount(), 3);

    LeafCertificates many(*m_authority);
    for (int i = 0; i < 1005; ++i)
        many.forConnection(
            {QByteArray("host") + QByteArray::number(i) + ".example", QString(), QString()});
    QCOMPARE(many.cachedCount(), 1000);
}

void tst_LeafCertificates::noNameAtAll()
{
    LeafCertificates leaves(*m_authority);

    QVERIFY_THROWS_EXCEPTION(TlsError, leaves.forConnection({"*", QStringLiteral("not an address"),
                                                             QStringLiteral("under_score")}));
}

void tst_LeafCertificates::sharedByThreads()
{
    // Pairs on several relay threads ask at once: each name is made once and the bound holds.
    LeafCertificates leaves(*m_authority, 50);
    constexpr int kThreads = 4;
    std::vector<X509*> firstSeen(kThreads * 100, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&leaves, &firstSeen, t] {
            for (int i = 0; i < 100; ++i) {
                const QByteArray name = "host" + QByteArray::number(i % 40) + ".example";
                const OpenSsl::Certificate leaf =
                    leaves.forConnection({name, QStringLiteral("127.0.0.1"), QString()});
                firstSeen[size_t(t * 100 + i)] = leaf.get();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    QCOMPARE(leaves.cachedCount(), 40);
    for (int i = 0; i < 40; ++i) {
        const QByteArray name = "host" + QByteArray::number(i) + ".example";
        const X509* kept =
            leaves.forConnection({name, QStringLiteral("127.0.0.1"), QString()}).get();
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(firstSeen[size_t(t * 100 + i)], kept);
    }
}

QTEST_GUILESS_MAIN(tst_LeafCertificates)
#include "tst_LeafCertificates.moc"
