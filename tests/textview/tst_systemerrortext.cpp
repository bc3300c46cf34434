#include "SystemErrorText.h"

#include <QTest>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <netdb.h>

// The system's words as both programs record them: English under any message locale, from any
// thread. The Russian message locale is set the way a user's session sets it; where the C library
// has Russian texts, strerror itself then answers in Russian and these must not.
class TestSystemErrorText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void errnoTexts_data();
    void errnoTexts();
    void lookupTexts_data();
    void lookupTexts();
};

void TestSystemErrorText::initTestCase()
{
    ::setenv("LANGUAGE", "ru", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "");
    qInfo("strerror(ECONNREFUSED) under this message locale: %s", std::strerror(ECONNREFUSED));
}

void TestSystemErrorText::cleanupTestCase()
{
    ::unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
}

void TestSystemErrorText::errnoTexts_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("ECONNREFUSED") << ECONNREFUSED << "Connection refused";
    QTest::newRow("EADDRINUSE") << EADDRINUSE << "Address already in use";
    QTest::newRow("ENOENT") << ENOENT << "No such file or directory";
    QTest::newRow("ENOSPC") << ENOSPC << "No space left on device";
    QTest::newRow("EACCES") << EACCES << "Permission denied";
}

void TestSystemErrorText::errnoTexts()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    QCOMPARE(SystemErrorText::ofErrno(error), text);
}

void TestSystemErrorText::lookupTexts_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QString>("text");
    QTest::newRow("EAI_NONAME") << EAI_NONAME << 0 << "Name or service not known";
    QTest::newRow("EAI_AGAIN") << EAI_AGAIN << 0 << "Temporary failure in name resolution";
    QTest::newRow("EAI_SERVICE") << EAI_SERVICE << 0 << "Servname not supported for ai_socktype";
    QTest::newRow("EAI_SYSTEM") << EAI_SYSTEM << ENOENT << "No such file or directory";
    QTest::newRow("unknown") << 12345 << 0 << "Unknown name lookup error 12345";
}

void TestSystemErrorText::lookupTexts()
{
    QFETCH(int, result);
    QFETCH(int, systemError);
    QFETCH(QString, text);
    QCOMPARE(SystemErrorText::ofLookup(result, systemError), text);
}

QTEST_GUILESS_MAIN(TestSystemErrorText)
#include "tst_systemerrortext.moc"
