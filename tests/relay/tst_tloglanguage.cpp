#include "FindBar.h"
#include "LogCaption.h"
#include "LogSearch.h"
#include "ProgramTranslation.h"
#include "SearchQuery.h"
#include "TLog.h"
#include "UiLanguage.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTranslator>

#include <memory>

// The log window's own words in both languages: its title with the plural forms of its counts and
// the numbers of its language's locale, and the find bar's refusals. Trafficlens speaks English
// with an English file that holds only the plural forms, and Russian with the Russian file.
class TestTLogLanguage : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void caption_data();
    void caption();
    void pairCaption_data();
    void pairCaption();
    void windowTitleFollowsEntries_data();
    void windowTitleFollowsEntries();
    void installLoadsTheEnglishFile();
    void englishWithoutItsFileStaysEnglish();
    void findBarErrors_data();
    void findBarErrors();
};

namespace {

std::unique_ptr<QTranslator> speak(const QString& language)
{
    return installProgramTranslation(QStringLiteral("trafficlens"), language);
}

const QString Nbsp = QStringLiteral("\u00A0");

} // namespace

void TestTLogLanguage::cleanup()
{
    // UiLanguage gives its translators to the application; each test starts without them.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

void TestTLogLanguage::caption_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<qint64>("entries");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("expected");
    const qint64 mib = qint64(1) << 20;
    const qint64 oneAndAFifth = mib * 12 / 10 + 1;
    const qint64 threeAndAHalfGib = (qint64(7) << 30) / 2;
    QTest::newRow("en empty") << "en" << qint64(0) << qint64(0) << false << "Log";
    QTest::newRow("en 0 stopped") << "en" << qint64(0) << qint64(0) << true
                                  << "Log (0 entries, 0.0 MiB on disk, stopped)";
    QTest::newRow("en 1") << "en" << qint64(1) << oneAndAFifth << false
                          << "Log (1 entry, 1.2 MiB on disk)";
    QTest::newRow("en 2") << "en" << qint64(2) << oneAndAFifth << false
                          << "Log (2 entries, 1.2 MiB on disk)";
    QTest::newRow("en 5") << "en" << qint64(5) << oneAndAFifth << true
                          << "Log (5 entries, 1.2 MiB on disk, stopped)";
    QTest::newRow("en 21") << "en" << qint64(21) << oneAndAFifth << false
                           << "Log (21 entries, 1.2 MiB on disk)";
    QTest::newRow("en 1234567") << "en" << qint64(1234567) << threeAndAHalfGib << false
                                << "Log (1,234,567 entries, 3.50 GiB on disk)";
    QTest::newRow("en beyond int") << "en" << qint64(5000000001) << threeAndAHalfGib << false
                                   << "Log (5,000,000,001 entries, 3.50 GiB on disk)";
    QTest::newRow("ru empty") << "ru" << qint64(0) << qint64(0) << false << "Журнал";
    QTest::newRow("ru 0 stopped") << "ru" << qint64(0) << qint64(0) << true
                                  << "Журнал (0 записей, 0,0 МиБ на диске, остановлен)";
    QTest::newRow("ru 1") << "ru" << qint64(1) << oneAndAFifth << false
                          << "Журнал (1 запись, 1,2 МиБ на диске)";
    QTest::newRow("ru 2") << "ru" << qint64(2) << oneAndAFifth << false
                          << "Журнал (2 записи, 1,2 МиБ на диске)";
    QTest::newRow("ru 5") << "ru" << qint64(5) << oneAndAFifth << true
                          << "Журнал (5 записей, 1,2 МиБ на диске, остановлен)";
    QTest::newRow("ru 21") << "ru" << qint64(21) << oneAndAFifth << false
                           << "Журнал (21 запись, 1,2 МиБ на диске)";
    QTest::newRow("ru 1234567") << "ru" << qint64(1234567) << threeAndAHalfGib << false
                                << "Журнал (1" + Nbsp + "234" + Nbsp +
                                       "567 записей, 3,50 ГиБ на диске)";
    QTest::newRow("ru beyond int")
        << "ru" << qint64(5000000001) << threeAndAHalfGib << false
        << "Журнал (5" + Nbsp + "000" + Nbsp + "000" + Nbsp + "001 запись, 3,50 ГиБ на диске)";
}

void TestTLogLanguage::caption()
{
    QFETCH(QString, language);
    QFETCH(qint64, entries);
    QFETCH(qint64, bytes);
    QFETCH(bool, stopped);
    QFETCH(QString, expected);
    const auto translator = speak(language);
    QVERIFY(translator);
    QCOMPARE(LogCaption::of(entries, bytes, stopped), expected);
}

void TestTLogLanguage::pairCaption_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<qint64>("entries");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en 1") << "en" << qint64(1) << true << ": pair 12345 only, 1 entry";
    QTest::newRow("en 2 so far") << "en" << qint64(2) << false
                                 << ": pair 12345 only, 2 entries so far";
    QTest::newRow("en 1234567") << "en" << qint64(1234567) << true
                                << ": pair 12345 only, 1,234,567 entries";
    QTest::newRow("ru 1") << "ru" << qint64(1) << true << ": только пара 12345, 1 запись";
    QTest::newRow("ru 2 so far") << "ru" << qint64(2) << false
                                 << ": только пара 12345, пока 2 записи";
    QTest::newRow("ru 5") << "ru" << qint64(5) << true << ": только пара 12345, 5 записей";
    QTest::newRow("ru 21 so far") << "ru" << qint64(21) << false
                                  << ": только пара 12345, пока 21 запись";
    QTest::newRow("ru 1234567") << "ru" << qint64(1234567) << true
                                << ": только пара 12345, 1" + Nbsp + "234" + Nbsp + "567 записей";
}

void TestTLogLanguage::pairCaption()
{
    QFETCH(QString, language);
    QFETCH(qint64, entries);
    QFETCH(bool, complete);
    QFETCH(QString, expected);
    const auto translator = speak(language);
    QVERIFY(translator);
    QCOMPARE(LogCaption::pairOnly(12345, entries, complete), expected);
}

void TestTLogLanguage::windowTitleFollowsEntries_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("empty");
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("five");
    QTest::addColumn<QString>("pairOnly");
    QTest::newRow("en") << "en"
                        << "Log"
                        << "Log (1 entry, "
                        << "Log (5 entries, "
                        << ": pair 2 only, 2 entries";
    QTest::newRow("ru") << "ru"
                        << "Журнал"
                        << "Журнал (1 запись, "
                        << "Журнал (5 записей, "
                        << ": только пара 2, 2 записи";
}

// The real window: its title as entries come, with one pair shown alone and with the suffix the
// main window gives it.
void TestTLogLanguage::windowTitleFollowsEntries()
{
    QFETCH(QString, language);
    QFETCH(QString, empty);
    QFETCH(QString, one);
    QFETCH(QString, five);
    QFETCH(QString, pairOnly);
    const auto translator = speak(language);
    QVERIFY(translator);
    TLog log;
    QCOMPARE(log.windowTitle(), empty);
    log.Add(LogEntry{0, "From Local", EntryOrigin{1, StreamDirection::Upstream}, "a"});
    log.PollStore();
    QVERIFY2(log.windowTitle().startsWith(one), qPrintable(log.windowTitle()));
    for (int i = 0; i < 4; ++i)
        log.Add(LogEntry{0, "From Local",
                         EntryOrigin{quint32(1 + i % 2), StreamDirection::Upstream}, "b"});
    log.PollStore();
    QVERIFY2(log.windowTitle().startsWith(five), qPrintable(log.windowTitle()));
    log.ShowPair(2);
    QVERIFY(QTest::qWaitFor([&] { return log.windowTitle().contains(pairOnly); }, 5000));
    QVERIFY2(log.windowTitle().endsWith(pairOnly), qPrintable(log.windowTitle()));
    log.SetCaptionSuffix(QStringLiteral(" \u2013 keys to k.log"));
    QVERIFY(log.windowTitle().endsWith(pairOnly + QStringLiteral(" \u2013 keys to k.log")));
}

void TestTLogLanguage::installLoadsTheEnglishFile()
{
    UiLanguage::install(*qApp, QStringLiteral("trafficlens"), QStringLiteral("en"));
    QCOMPARE(LogCaption::of(1, 0, false), QStringLiteral("Log (1 entry, 0.0 MiB on disk)"));
    cleanup();
    UiLanguage::install(*qApp, QStringLiteral("trafficlens"), QStringLiteral("ru"));
    QCOMPARE(LogCaption::of(1, 0, false), QStringLiteral("Журнал (1 запись, 0,0 МиБ на диске)"));
}

// A program with no English file of its own still speaks English under English: the texts are
// their sources, the numbers those of the source language's locale.
void TestTLogLanguage::englishWithoutItsFileStaysEnglish()
{
    UiLanguage::install(*qApp, QStringLiteral("nosuchprogram"), QStringLiteral("en"));
    QCOMPARE(LogCaption::of(0, 0, false), QStringLiteral("Log"));
    QVERIFY(LogCaption::of(1234567, 0, true)
                .startsWith(QStringLiteral("Log (1,234,567 entries, 0.0 MiB on disk, stopped")));
    TLog log;
    QCOMPARE(log.windowTitle(), QStringLiteral("Log"));
    QCOMPARE(log.Copy1->text(), QStringLiteral("&Copy"));
}

void TestTLogLanguage::findBarErrors_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("badHex");
    QTest::addColumn<QString>("unreadable");
    QTest::addColumn<QString>("cleared");
    QTest::newRow("en") << "en"
                        << "Hex input must be pairs of hex digits, such as 2B 4F 4B"
                        << "The log file could not be read"
                        << "The log was cleared";
    QTest::newRow("ru") << "ru"
                        << "Шестнадцатеричный ввод — пары шестнадцатеричных цифр, например 2B 4F 4B"
                        << "Не удалось прочитать файл журнала"
                        << "Журнал очищен";
}

// Every kind of refusal the search library reports, in words of the window's language; the bad
// hex input as the user meets it, in the bar itself.
void TestTLogLanguage::findBarErrors()
{
    QFETCH(QString, language);
    QFETCH(QString, badHex);
    QFETCH(QString, unreadable);
    QFETCH(QString, cleared);
    const auto translator = speak(language);
    QVERIFY(translator);
    QCOMPARE(FindBar::errorText(SearchQuery::Error::NotHexPairs), badHex);
    QCOMPARE(FindBar::errorText(LogSearch::Error::Unreadable), unreadable);
    QCOMPARE(FindBar::errorText(LogSearch::Error::Cleared), cleared);
    QVERIFY(FindBar::errorText(SearchQuery::Error::None).isEmpty());
    QVERIFY(FindBar::errorText(LogSearch::Error::None).isEmpty());
    TLog log;
    log.Find1Click();
    log.FindBar1->hexBox()->setChecked(true);
    log.FindBar1->textEdit()->setText(QStringLiteral("4G"));
    QCOMPARE(log.FindBar1->status(), badHex);
    log.FindBar1->findNext();
    QCOMPARE(log.FindBar1->status(), badHex);
}

QTEST_MAIN(TestTLogLanguage)
#include "tst_tloglanguage.moc"
