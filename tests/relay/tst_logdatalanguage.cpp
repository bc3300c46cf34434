#include "RelayFixture.h"

#include "LiveLogFile.h"
#include "ProgramObjects.h"
#include "TLog.h"
#include "TMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

// What the log holds and writes is data: the same entries give the same bytes whatever language
// the windows speak. The same entries, at the same fixed time and with the date format held
// fixed, go through the real log and main window under the English and under the Russian
// translation; Save log's text (entries as text and as hex dumps), the live log file that --log
// writes, the live capture and the pcapng export must be equal byte for byte.
class TestLogDataLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameBytesInBothLanguages();

private:
    struct Outputs
    {
        QByteArray saved;
        QByteArray live;
        QByteArray capture;
        QByteArray exported;
    };
    bool run(const QString& language, Outputs* out);
    QTemporaryDir dir_;
};

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PairEndpoints endpoints()
{
    PairEndpoints pair;
    pair.localAddress = 0x7F000001;
    pair.localPort = 40001;
    pair.localKnown = true;
    pair.remoteAddress = 0x7F000001;
    pair.remotePort = 110;
    pair.remoteKnown = true;
    return pair;
}

} // namespace

void TestLogDataLanguage::initTestCase()
{
    QVERIFY(dir_.isValid());
}

bool TestLogDataLanguage::run(const QString& language, Outputs* out)
{
    QTranslator translator;
    if (!translator.load(QStringLiteral(":/i18n/trafficlens_") + language))
        return false;
    QCoreApplication::installTranslator(&translator);
    const QString file = dir_.filePath(language + QStringLiteral("-%1"));
    {
        RelayFixture app;
        Log->SetLocale(QLocale(QLocale::German, QLocale::Germany));
        const QDateTime moment(QDate(2025, 3, 4), QTime(5, 6, 7, 890));
        Log->SetClock([moment] { return moment; });
        LiveLogFile live([](const QString&) {});
        if (!live.prepare(file.arg(QStringLiteral("live.txt"))) || !live.publish())
            return false;
        Log->AddEntryListener(&live);
        QString error;
        if (!Log->StartCapture(file.arg(QStringLiteral("capture.pcapng")), &error))
            return false;

        Log->NotePairEndpoints(1, endpoints());
        Log->Add(LogEntry{0x800000, "Connection Opened", EntryOrigin{1, StreamDirection::None},
                          "127.0.0.1:40001 -> 127.0.0.1:110", EntryKind::Notice});
        Log->Add(LogEntry{0x800000, "From Remote", EntryOrigin{1, StreamDirection::Downstream},
                          "+OK \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n"});
        Log->Add(LogEntry{0x800000, "From Local", EntryOrigin{1, StreamDirection::Upstream},
                          "USER test\r\n"});
        Log->Debugstring1Click();
        QByteArray bytes;
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
        Log->Add(
            LogEntry{0x800000, "From Local", EntryOrigin{1, StreamDirection::Upstream}, bytes});
        Log->Debugstring1Click();
        // Sentences the program writes itself.
        TlsSettings keys = Main->TlsChoice();
        keys.keyLogFile = dir_.filePath(QStringLiteral("keys.log"));
        Main->SetTlsSettings(keys);
        keys.keyLogFile.clear();
        Main->SetTlsSettings(keys);
        Log->Add(LogEntry{0x800000, "Connection Closed", EntryOrigin{1, StreamDirection::None},
                          QByteArray(), EntryKind::Notice});

        QSignalSpy finished(Log, &TLog::FileJobFinished);
        if (!Log->SaveLogTo(file.arg(QStringLiteral("saved.txt"))) || !finished.wait(10000))
            return false;
        if (!Log->ExportPcapngTo(file.arg(QStringLiteral("exported.pcapng"))) ||
            !finished.wait(10000))
            return false;
        Log->RemoveEntryListener(&live);
        live.finish();
    }
    // The capture is complete once the log that wrote it has gone.
    QCoreApplication::removeTranslator(&translator);
    out->saved = contentsOf(file.arg(QStringLiteral("saved.txt")));
    out->live = contentsOf(file.arg(QStringLiteral("live.txt")));
    out->capture = contentsOf(file.arg(QStringLiteral("capture.pcapng")));
    out->exported = contentsOf(file.arg(QStringLiteral("exported.pcapng")));
    return true;
}

void TestLogDataLanguage::sameBytesInBothLanguages()
{
    Outputs english;
    Outputs russian;
    QVERIFY(run(QStringLiteral("en"), &english));
    QVERIFY(run(QStringLiteral("ru"), &russian));
    // The outputs hold what was given: the entries' own words, the program's English sentences,
    // the hex dump and the bytes of both streams.
    QVERIFY(english.saved.contains("USER test"));
    QVERIFY(english.saved.contains("Key log on"));
    QVERIFY(english.saved.contains("Session keys are no longer written."));
    QVERIFY(english.saved.startsWith("04.03.25 05:06:07 Connection Opened\n"));
    QVERIFY(english.saved.contains("\n0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F "));
    QVERIFY(english.live.contains("Connection Closed"));
    QVERIFY(english.capture.contains("USER test\r\n"));
    QVERIFY(english.exported.contains("USER test\r\n"));
    QCOMPARE(russian.saved, english.saved);
    QCOMPARE(russian.live, english.live);
    QCOMPARE(russian.capture, english.capture);
    QCOMPARE(russian.exported, english.exported);
    // Save log and the live log are one text.
    QCOMPARE(english.live, english.saved);
}

QTEST_MAIN(TestLogDataLanguage)
#include "tst_logdatalanguage.moc"
