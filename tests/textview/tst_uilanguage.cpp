#include "UiLanguage.h"

#include <QCoreApplication>
#include <QMap>
#include <QTest>
#include <QTranslator>

// The windows' language follows the message variables in their order of precedence, and only
// English and Russian are ever chosen.
class TestUiLanguage : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void choosesFromTheEnvironment_data();
    void choosesFromTheEnvironment();
    void programWithoutFilesKeepsItsSourceTexts_data();
    void programWithoutFilesKeepsItsSourceTexts();
};

using Variables = QMap<QString, QString>;
Q_DECLARE_METATYPE(Variables)

void TestUiLanguage::choosesFromTheEnvironment_data()
{
    QTest::addColumn<Variables>("environment");
    QTest::addColumn<QString>("language");

    QTest::newRow("nothing set") << Variables{} << "en";
    QTest::newRow("LANG Russian") << Variables{{"LANG", "ru_RU.UTF-8"}} << "ru";
    QTest::newRow("LANG English") << Variables{{"LANG", "en_GB.UTF-8"}} << "en";
    QTest::newRow("LANG bare language") << Variables{{"LANG", "ru"}} << "ru";
    QTest::newRow("LANG with modifier") << Variables{{"LANG", "ru_UA@euro"}} << "ru";
    QTest::newRow("LANG neither") << Variables{{"LANG", "de_DE.UTF-8"}} << "en";
    QTest::newRow("LANG C") << Variables{{"LANG", "C"}} << "en";
    QTest::newRow("LANG POSIX") << Variables{{"LANG", "POSIX"}} << "en";
    QTest::newRow("LANG C.UTF-8") << Variables{{"LANG", "C.UTF-8"}} << "en";
    QTest::newRow("Russian-looking prefix") << Variables{{"LANG", "rus"}} << "en";
    QTest::newRow("LC_MESSAGES over LANG")
        << Variables{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}} << "en";
    QTest::newRow("LC_ALL over LC_MESSAGES")
        << Variables{{"LC_MESSAGES", "en_US.UTF-8"}, {"LC_ALL", "ru_RU.UTF-8"}} << "ru";
    QTest::newRow("LANGUAGE over LC_ALL")
        << Variables{{"LC_ALL", "ru_RU.UTF-8"}, {"LANGUAGE", "en_US"}} << "en";
    QTest::newRow("LANGUAGE list, first known entry")
        << Variables{{"LANGUAGE", "de:ru:en"}, {"LANG", "en_US.UTF-8"}} << "ru";
    QTest::newRow("LANGUAGE list of unknown languages")
        << Variables{{"LANGUAGE", "de:fr"}, {"LANG", "ru_RU.UTF-8"}} << "en";
    QTest::newRow("empty variable is skipped")
        << Variables{{"LANGUAGE", ""}, {"LC_ALL", "  "}, {"LANG", "ru_RU.UTF-8"}} << "ru";
    QTest::newRow("neither in a higher variable")
        << Variables{{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "ru_RU.UTF-8"}} << "en";
    QTest::newRow("upper-case language") << Variables{{"LANG", "RU_RU"}} << "ru";
}

void TestUiLanguage::choosesFromTheEnvironment()
{
    QFETCH(Variables, environment);
    QFETCH(QString, language);
    const QString chosen = UiLanguage::choose(
        [&environment](const char* name) { return environment.value(QString::fromLatin1(name)); });
    QCOMPARE(chosen, language);
}

void TestUiLanguage::programWithoutFilesKeepsItsSourceTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("ru") << "ru";
}

// A program with no translation of its own into a language, its source language among them, gets
// at most Qt's translator, and its texts stay as written.
void TestUiLanguage::programWithoutFilesKeepsItsSourceTexts()
{
    QFETCH(QString, language);
    UiLanguage::install(*QCoreApplication::instance(), QStringLiteral("noprogram"), language);
    const QList<QTranslator*> installed =
        QCoreApplication::instance()->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly);
    QVERIFY(installed.size() <= 1);
    QCOMPARE(QCoreApplication::translate("TLog", "Log"), QStringLiteral("Log"));
}

void TestUiLanguage::cleanup()
{
    // The translators belong to the application; each test starts without them.
    for (QTranslator* translator :
         QCoreApplication::instance()->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

QTEST_GUILESS_MAIN(TestUiLanguage)
#include "tst_uilanguage.moc"
