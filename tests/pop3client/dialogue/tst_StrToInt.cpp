#include "ApplicationError.h"
#include "StrToInt.h"

#include <QTest>

class tst_StrToInt : public QObject
{
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
};

void tst_StrToInt::conversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("error");

    QTest::newRow("port") << QStringLiteral("8080") << 8080 << QString();
    QTest::newRow("blanks around") << QStringLiteral(" 110 ") << 110 << QString();
    QTest::newRow("negative") << QStringLiteral("-1") << -1 << QString();
    QTest::newRow("letters") << QStringLiteral("abc") << 0
                             << QStringLiteral("'abc' is not a valid integer value");
    QTest::newRow("empty") << QString() << 0 << QStringLiteral("'' is not a valid integer value");
    QTest::newRow("digits then letters")
        << QStringLiteral("110x") << 0 << QStringLiteral("'110x' is not a valid integer value");
    QTest::newRow("too large for an int")
        << QStringLiteral("99999999999") << 0
        << QStringLiteral("'99999999999' is not a valid integer value");
}

void tst_StrToInt::conversion()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, error);
    try {
        const int converted = StrToInt(text);
        QVERIFY2(error.isEmpty(), "the conversion should have failed");
        QCOMPARE(converted, value);
    } catch (const ApplicationError& e) {
        QCOMPARE(e.text(), error);
    }
}

QTEST_APPLESS_MAIN(tst_StrToInt)
#include "tst_StrToInt.moc"
