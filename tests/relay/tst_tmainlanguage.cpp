#include "ProgramTranslation.h"
#include "RelayFixture.h"

#include "BoxReasonText.h"
#include "ClipboardCopy.h"
#include "CommandLine.h"
#include "ConnectionsModel.h"
#include "ConnectionsWindow.h"
#include "FaultSettings.h"
#include "FaultsDialog.h"
#include "FindBar.h"
#include "LogEncoding.h"
#include "LogView.h"
#include "PairFilter.h"
#include "PairStates.h"
#include "ProgramObjects.h"
#include "StatusPanels.h"
#include "TLog.h"
#include "TMain.h"
#include "TlsStart.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <cerrno>
#include <cstring>

#include <memory>

// The main window and its menu items in both languages: Russian under a Russian translation,
// English with not one Cyrillic letter otherwise. Only the program's name stays as it is.
class TestTMainLanguage : public QObject
{
    Q_OBJECT

private slots:
    void russianWindow();
    void russianLeavesNoLatinOnlyText();
    void englishShowsNoCyrillic();
    void faultsDialog_data();
    void faultsDialog();
    void connectionsWindow_data();
    void connectionsWindow();
    void connectionsCounts_data();
    void connectionsCounts();
    void tlsRefusalBox_data();
    void tlsRefusalBox();
    void tlsReasonForms();
    void listenRefusalBox_data();
    void listenRefusalBox();
    void listenRefusalsReachEveryForm();
    void findBarKeepsWindowWidth_data();
    void findBarKeepsWindowWidth();
    void dialogTexts_data();
    void dialogTexts();
};

namespace {

std::unique_ptr<QTranslator> speak(const QString& language)
{
    return installProgramTranslation(QStringLiteral("trafficlens"), language);
}

// Put among the texts when a wait for the window ran out, which fails the test in both languages.
constexpr char kTimedOut[] = "(a wait for the log window ran out)";

// Every item of Menu and of its submenus, the hidden ones too (the log's "Show all" shows only
// while one pair is shown alone).
QStringList menuTexts(const QMenu* Menu)
{
    QStringList texts{Menu->title()};
    for (const QAction* item : Menu->actions()) {
        texts << item->text() << item->toolTip();
        if (item->menu())
            texts << menuTexts(item->menu());
    }
    return texts;
}

// The log window as the user meets it: its title with entries in it, one pair shown alone, its
// pop-up menu with every submenu, its find bar with a refused input, the progress dialog of a save
// and the message that a second save must wait.
QStringList logWindowTexts()
{
    QStringList texts{Log->windowTitle()};
    Log->Add(LogEntry{0, "From Local", EntryOrigin{7, StreamDirection::Upstream}, "data"});
    Log->PollStore();
    texts << Log->windowTitle();
    Log->ShowPair(7);
    if (!QTest::qWaitFor([] { return Log->LogWnd->pairFilter().complete(); }, 5000))
        texts << QString::fromLatin1(kTimedOut);
    Log->PollStore();
    texts << Log->windowTitle();
    Log->PopupMenu->popup(QPoint(0, 0));
    QTest::qWait(0);
    Log->PopupMenu->hide();
    texts << menuTexts(Log->PopupMenu);
    Log->ShowAll();
    for (QLabel* label : Log->FindBar1->findChildren<QLabel*>())
        texts << label->text();
    for (QAbstractButton* button : Log->FindBar1->findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip();
    for (QLineEdit* box : Log->FindBar1->findChildren<QLineEdit*>())
        texts << box->placeholderText() << box->accessibleName();
    Log->Find1Click();
    Log->FindBar1->hexBox()->setChecked(true);
    Log->FindBar1->textEdit()->setText(QStringLiteral("4G"));
    texts << Log->FindBar1->status();
    Log->FindBar1->textEdit()->setText(QStringLiteral("FF FE"));
    Log->FindBar1->findNext();
    if (!QTest::qWaitFor([] { return !Log->FindBar1->searching(); }, 5000))
        texts << QString::fromLatin1(kTimedOut);
    texts << Log->FindBar1->status();
    Log->FindBar1->hexBox()->setChecked(false);
    Log->FindBar1->closeBar();

    static QTemporaryDir dir;
    QSignalSpy finished(Log, &TLog::FileJobFinished);
    if (Log->SaveLogTo(dir.filePath(QStringLiteral("saved.txt")))) {
        for (const QProgressDialog* progress : Log->findChildren<QProgressDialog*>()) {
            texts << progress->windowTitle() << progress->labelText();
            for (const QPushButton* button : progress->findChildren<QPushButton*>())
                texts << button->text();
        }
        Log->SaveLogTo(dir.filePath(QStringLiteral("again.txt")));
        for (QMessageBox* box : Log->findChildren<QMessageBox*>()) {
            texts << box->text();
            box->close();
        }
        if (!finished.wait(10000))
            texts << QString::fromLatin1(kTimedOut);
    }
    return texts;
}

// The window's captions, its status panels' texts and the items the window adds to the menu.
QStringList windowTexts()
{
    QStringList texts{Main->windowTitle()};
    for (QLabel* label : Main->findChildren<QLabel*>())
        texts << label->text();
    for (QPushButton* button : Main->findChildren<QPushButton*>())
        texts << button->text();
    for (int i = 0; i < Main->StatusBar->PanelCount(); ++i)
        texts << Main->StatusBar->PanelText(i);
    for (QAction* item : {Main->Faults1, Main->Connections1, Main->KeyLog1})
        texts << item->text();
    texts << Main->TlsMenu->title();
    for (QAction* item : Main->TlsMenu->actions())
        texts << item->text();
    texts << logWindowTexts();
    texts.removeAll(QString());
    return texts;
}

bool hasCyrillic(const QString& text)
{
    static const QRegularExpression Cyrillic(QStringLiteral("\\p{Cyrillic}"));
    return Cyrillic.match(text).hasMatch();
}

bool isNumber(const QString& text)
{
    bool number = false;
    text.toInt(&number);
    return number;
}

// A refusal of the listen the main window's Listen button asks for: the port box's text and the
// listener's addresses (what --bind gives), and the box's text in each language. The command line
// checks --bind before the window opens, so the two rows of a refused address list stand for a
// list the program itself would set wrong; the box translates that refusal too. In the texts,
// %PORT stands for a port another listener holds, %INUSE and %INVAL for the system's texts of a
// taken port and a refused argument, %EINVAL for the latter's number.
struct ListenRefusal
{
    const char* name;
    const char* port;
    const char* addresses;
    const char* english;
    const char* russian;
};

constexpr char kHeld[] = "%PORT";

const ListenRefusal kListenRefusals[] = {
    {"empty port", "", "127.0.0.1", "Error %EINVAL in function listen: port not assigned\n%INVAL",
     "Ошибка %EINVAL в функции listen: порт не назначен\n%INVAL"},
    {"unknown service", "nosuchservice", "127.0.0.1", "listen: unknown port \"nosuchservice\"",
     "listen: неизвестный порт \"nosuchservice\""},
    {"port out of range", "70000", "127.0.0.1", "listen: port out of range \"70000\"",
     "listen: порт вне допустимого диапазона \"70000\""},
    {"address is a name", "1", "localhost",
     "listen: \"localhost\" is not a numeric address or a list of at most 4 of them",
     "listen: \"localhost\" — не числовой адрес и не список таких адресов (не более 4)"},
    {"too many addresses", "1", "127.0.0.1 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5",
     "listen: \"127.0.0.1 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5\" is not a numeric address or "
     "a list of at most 4 of them",
     "listen: \"127.0.0.1 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5\" — не числовой адрес и не "
     "список таких адресов (не более 4)"},
    {"port taken", kHeld, "127.0.0.1", "Error 98 in function Bind\n%INUSE",
     "Ошибка 98 в функции Bind\n%INUSE"},
    {"port taken on one of several addresses", kHeld, "127.0.0.1 ::1",
     "Error 98 in function Bind\n%INUSE (127.0.0.1:%PORT)",
     "Ошибка 98 в функции Bind\n%INUSE (127.0.0.1:%PORT)"},
};

QString filledIn(const char* text, quint16 held)
{
    return QString::fromUtf8(text)
        .replace(QStringLiteral("%PORT"), QString::number(held))
        .replace(QStringLiteral("%INUSE"), QString::fromLocal8Bit(std::strerror(EADDRINUSE)))
        .replace(QStringLiteral("%INVAL"), QString::fromLocal8Bit(std::strerror(EINVAL)))
        .replace(QStringLiteral("%EINVAL"), QString::number(EINVAL));
}

// Presses Listen in a new window with Refusal's texts in the boxes, while another listener holds
// a port of the loopback address; returns what the error box was given, or why there was none.
QString refusalBox(const ListenRefusal& Refusal, quint16* Held)
{
    QTcpServer holder;
    if (!holder.listen(QHostAddress::LocalHost))
        return QStringLiteral("(no port could be held)");
    *Held = holder.serverPort();
    RelayFixture app;
    Main->BindAddress = QString::fromUtf8(Refusal.addresses);
    Main->BindAddressGiven = true;
    Main->LocalPoort->setText(filledIn(Refusal.port, *Held));
    app.clickListen();
    if (Main->ListenTag() != 0)
        return QStringLiteral("(the listen succeeded)");
    if (app.errorBoxes.size() != 1)
        return QStringLiteral("(%1 error boxes)").arg(app.errorBoxes.size());
    return app.errorBoxes.front();
}
} // namespace

void TestTMainLanguage::russianWindow()
{
    const auto translator = speak(QStringLiteral("ru"));
    QVERIFY(translator);
    RelayFixture app;
    QCOMPARE(Main->windowTitle(), QStringLiteral("Trafficlens"));
    QCOMPARE(Main->ListenBtn->text(), QStringLiteral("Слушать"));
    QCOMPARE(Main->Button1->text(), QStringLiteral("Журнал"));
    QCOMPARE(Main->Label5->text(), QStringLiteral("Локальный"));
    QCOMPARE(Main->Label4->text(), QStringLiteral("Удалённый"));
    QCOMPARE(Main->Label1->text(), QStringLiteral("Порт"));
    QCOMPARE(Main->Label2->text(), QStringLiteral("Адрес"));
    QCOMPARE(Main->StatusBar->PanelText(0), QStringLiteral("Соедин."));
    QCOMPARE(Main->Faults1->text(), QStringLiteral("Сбо&и…"));
    QCOMPARE(Log->Copy1->text(), QStringLiteral("&Копировать"));
    QCOMPARE(Log->Find1->text(), QStringLiteral("&Найти…"));
    // The window keeps its fixed size, so the longer words must still fit in it.
    for (QLabel* label : Main->findChildren<QLabel*>()) {
        if (label->parentWidget() == Main)
            QVERIFY2(Main->rect().contains(label->geometry()), qPrintable(label->text()));
    }
    app.listen(QStringLiteral("127.0.0.1"), quint16(1));
    QCOMPARE(Main->ListenBtn->text(), QStringLiteral("Отмена"));
    app.clickListen();
    QCOMPARE(Main->ListenBtn->text(), QStringLiteral("Слушать"));
}

void TestTMainLanguage::russianLeavesNoLatinOnlyText()
{
    const auto translator = speak(QStringLiteral("ru"));
    QVERIFY(translator);
    RelayFixture app;
    // The program's name, protocol words and the names of character sets, which are the same in
    // every language.
    QStringList allowed{QStringLiteral("Trafficlens"), QStringLiteral("&TLS"),
                        QStringLiteral("TLS"), QStringLiteral("\u00D7")};
    for (const LogEncoding encoding : AllLogEncodings())
        allowed << LogEncodingName(encoding);
    for (const QString& text : windowTexts()) {
        if (hasCyrillic(text) || allowed.contains(text) || isNumber(text))
            continue;
        QFAIL(qPrintable(QStringLiteral("Latin-only text under Russian: ") + text));
    }
}

void TestTMainLanguage::englishShowsNoCyrillic()
{
    RelayFixture app;
    const QStringList texts = windowTexts();
    QVERIFY(texts.contains(QStringLiteral("Listen")));
    QVERIFY(!texts.contains(QString::fromLatin1(kTimedOut)));
    QVERIFY(texts.contains(QStringLiteral("Log")));
    for (const QString& text : texts)
        QVERIFY2(!hasCyrillic(text), qPrintable(text));
}

void TestTMainLanguage::faultsDialog_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("ru") << "ru";
    QTest::newRow("en") << "en";
}

// The dialog's captions, its hints and the reason it gives for a box it cannot read. The units
// (ms, s, K, M) are what the boxes take and stay as they are in both languages.
void TestTMainLanguage::faultsDialog()
{
    QFETCH(QString, language);
    const bool russian = language == QLatin1String("ru");
    std::unique_ptr<QTranslator> translator;
    if (russian) {
        translator = speak(language);
        QVERIFY(translator);
    }
    FaultsDialog dialog{FaultSettings()};
    dialog.DelayUp->setText(QStringLiteral("soon"));
    const QString reason = dialog.ReadBoxes();
    QStringList texts{dialog.windowTitle(), reason};
    for (QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        texts << box->text();
    for (QLineEdit* box : dialog.findChildren<QLineEdit*>())
        texts << box->placeholderText();
    texts.removeAll(QString());
    QVERIFY(texts.size() > 10);
    for (const QString& text : texts)
        QVERIFY2(hasCyrillic(text) == russian, qPrintable(text));
    QCOMPARE(dialog.windowTitle(), russian ? QStringLiteral("Сбои") : QStringLiteral("Faults"));
    QVERIFY(reason.contains(QStringLiteral("200ms")));
}

void TestTMainLanguage::connectionsWindow_data()
{
    faultsDialog_data();
}

// The window's title, its buttons and its column heads, and a pair's state in its row.
void TestTMainLanguage::connectionsWindow()
{
    QFETCH(QString, language);
    const bool russian = language == QLatin1String("ru");
    std::unique_ptr<QTranslator> translator;
    if (russian) {
        translator = speak(language);
        QVERIFY(translator);
    }
    RelayFixture app;
    Main->ShowConnections();
    ConnectionsWindow* window = Main->Connections();
    QVERIFY(window);
    QStringList texts{window->windowTitle()};
    for (QPushButton* button : window->findChildren<QPushButton*>())
        texts << button->text();
    const ConnectionsModel* model = window->Model();
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString head = model->headerData(column, Qt::Horizontal).toString();
        if (head != QLatin1String("TLS"))
            texts << head;
    }
    QVERIFY(texts.size() > 8);
    for (const QString& text : texts)
        QVERIFY2(hasCyrillic(text) == russian, qPrintable(text));
    QCOMPARE(window->windowTitle(),
             russian ? QStringLiteral("Соединения") : QStringLiteral("Connections"));
}

void TestTMainLanguage::connectionsCounts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("toRemote");
    QTest::addColumn<QString>("toLocal");
    QTest::addColumn<QString>("folded");
    // Russian groups its digits with a no-break space.
    QTest::newRow("ru") << "ru" << QStringLiteral("70\u00A0000") << QStringLiteral("12\u00A0345")
                        << QStringLiteral("1 более ранняя пара, 1\u00A0234\u00A0567 байт");
    QTest::newRow("en") << "en"
                        << "70,000"
                        << "12,345"
                        << "1 earlier pair, 1,234,567 bytes";
}

// The Connections window's byte counts, in its own rows and in the row of the pairs it no longer
// lists, are written in the numbers of the window's language, as the log window's title is; the
// pair's number is a name and has no groups.
void TestTMainLanguage::connectionsCounts()
{
    QFETCH(QString, language);
    QFETCH(QString, toRemote);
    QFETCH(QString, toLocal);
    QFETCH(QString, folded);
    // English, too, with its file, which gives the plural forms.
    const auto translator = speak(language);
    QVERIFY(translator);
    auto states = std::make_shared<PairStates>(1);
    const auto first = states->Open(1);
    first->ToRemote.store(1'000'000);
    first->ToLocal.store(234'567);
    const auto second = states->Open(12345);
    second->ToRemote.store(70'000);
    second->ToLocal.store(12'345);
    states->End(first, PairRecord::State::Closed);
    states->End(second, PairRecord::State::Closed);
    ConnectionsModel model(states);
    QVERIFY(model.HasFoldedRow());
    QCOMPARE(model.rowCount(), 2);
    const auto cell = [&model](int row, int column) {
        return model.data(model.index(row, column)).toString();
    };
    QCOMPARE(cell(0, ConnectionsModel::Number), folded);
    QCOMPARE(cell(1, ConnectionsModel::Number), QStringLiteral("12345"));
    QCOMPARE(cell(1, ConnectionsModel::ToRemote), toRemote);
    QCOMPARE(cell(1, ConnectionsModel::ToLocal), toLocal);
}

void TestTMainLanguage::tlsRefusalBox_data()
{
    faultsDialog_data();
}

// A refused choice of the TLS menu: the box says why in the window's language, and the system's
// words in it stay as the system gives them. A refused SSLKEYLOGFILE, which the log records, is
// recorded in English under both.
void TestTMainLanguage::tlsRefusalBox()
{
    QFETCH(QString, language);
    const bool russian = language == QLatin1String("ru");
    std::unique_ptr<QTranslator> translator;
    if (russian) {
        translator = speak(language);
        QVERIFY(translator);
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file where the authority's parent folder should be.
    const QString notAFolder = dir.filePath(QStringLiteral("data"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray savedKeyLog = qgetenv("SSLKEYLOGFILE");
    qputenv("XDG_DATA_HOME", QFile::encodeName(notAFolder));
    const QString keyLog = notAFolder + QStringLiteral("/keys.log");
    qputenv("SSLKEYLOGFILE", QFile::encodeName(keyLog));
    const QString system = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    {
        RelayFixture app;
        Main->LocalTlsGenerate1->trigger();
        QCOMPARE(app.errorBoxes.size(), 1);
        const QString folder = notAFolder + QStringLiteral("/trafficlens");
        QCOMPARE(
            app.errorBoxes.front(),
            russian ? QStringLiteral("Не удалось создать папку %1: %2").arg(folder, system)
                    : QStringLiteral("The folder %1 could not be created: %2").arg(folder, system));
        QVERIFY(!Main->LocalTlsGenerate1->isChecked());

        QString error;
        QVERIFY(StartTls(CommandLineOptions(), &error));
        const QList<qsizetype> refused = app.entriesTitled("Key log refused");
        QCOMPARE(refused.size(), 1);
        QCOMPARE(app.store().entry(refused.front()).data,
                 QStringLiteral("SSLKEYLOGFILE is not used, session keys are not written: The key "
                                "log file %1 is refused: %2")
                     .arg(keyLog, system)
                     .toUtf8());
    }
    qputenv("XDG_DATA_HOME", savedDataHome);
    qputenv("SSLKEYLOGFILE", savedKeyLog);
}

// Every form of reason in both languages: English gives the reason back as it came, Russian
// translates our words, keeps file names, the system's and the TLS library's, and leaves a
// reason of no known form alone.
void TestTMainLanguage::tlsReasonForms()
{
    const QString libraryTail = QStringLiteral(": error:0480006C:PEM routines::no start line");
    const QStringList reasons{
        QStringLiteral("The certificate /x/c.pem could not be loaded") + libraryTail,
        QStringLiteral("The key /x/k.pem does not belong to the certificate /x/c.pem"),
        QStringLiteral("The key log file /x/%2.log is refused: it is a symbolic link"),
        QStringLiteral("The local authority /x/a.pem is refused: it is readable or writable by "
                       "its group or others (mode 0644); allow only its owner (chmod 600)"),
        QStringLiteral("the local authority has no folder: neither XDG_DATA_HOME nor HOME names "
                       "one"),
        QStringLiteral("Something no form knows: /x")};
    for (const QString& reason : reasons)
        QCOMPARE(BoxReasonText::translate(reason), reason);
    const auto translator = speak(QStringLiteral("ru"));
    QVERIFY(translator);
    QCOMPARE(BoxReasonText::translate(reasons[0]),
             QStringLiteral("Не удалось загрузить сертификат /x/c.pem") + libraryTail);
    QCOMPARE(BoxReasonText::translate(reasons[1]),
             QStringLiteral("Ключ /x/k.pem не подходит к сертификату /x/c.pem"));
    QCOMPARE(BoxReasonText::translate(reasons[2]),
             QStringLiteral("Файл ключей /x/%2.log отклонён: это символическая ссылка"));
    QCOMPARE(BoxReasonText::translate(reasons[3]),
             QStringLiteral("Локальный центр сертификации /x/a.pem отклонён: его могут читать или "
                            "изменять группа или другие (права 0644); оставьте доступ только "
                            "владельцу (chmod 600)"));
    QVERIFY(hasCyrillic(BoxReasonText::translate(reasons[4])));
    QCOMPARE(BoxReasonText::translate(reasons[5]), reasons[5]);
}

void TestTMainLanguage::listenRefusalBox_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("refusal");
    for (const char* language : {"ru", "en"}) {
        for (int i = 0; i < int(std::size(kListenRefusals)); ++i) {
            const QByteArray row = QByteArray(language) + ", " + kListenRefusals[i].name;
            QTest::newRow(row.constData()) << QString::fromLatin1(language) << i;
        }
    }
}

// A listen the user's boxes make impossible: the box says why in the window's language, and the
// user's input and the system's words in it stay as they were given. Under English the box holds
// the socket layer's sentence exactly as standard error and the log do.
void TestTMainLanguage::listenRefusalBox()
{
    QFETCH(QString, language);
    QFETCH(int, refusal);
    const bool russian = language == QLatin1String("ru");
    std::unique_ptr<QTranslator> translator;
    if (russian) {
        translator = speak(language);
        QVERIFY(translator);
    }
    const ListenRefusal& given = kListenRefusals[refusal];
    quint16 held = 0;
    const QString box = refusalBox(given, &held);
    QCOMPARE(box, filledIn(russian ? given.russian : given.english, held));
    QCOMPARE(hasCyrillic(box), russian);
    // What the English sentence holds of the system's words and of the user's input, the Russian
    // one holds unchanged.
    const QString english = filledIn(given.english, held);
    const QStringList kept{QString::fromLocal8Bit(std::strerror(EADDRINUSE)),
                           QString::fromLocal8Bit(std::strerror(EINVAL)),
                           QStringLiteral("\"%1\"").arg(filledIn(given.port, held)),
                           QStringLiteral("\"%1\"").arg(QString::fromUtf8(given.addresses))};
    for (const QString& part : kept) {
        if (english.contains(part))
            QVERIFY2(box.contains(part), qPrintable(part));
    }
}

// Each form the box translates is one the socket layer writes: the refusals above, made through
// the window under English, reach every one of them, so no form stands for a sentence the code
// does not write.
void TestTMainLanguage::listenRefusalsReachEveryForm()
{
    QStringList reached;
    for (const ListenRefusal& refusal : kListenRefusals) {
        quint16 held = 0;
        const QString box = refusalBox(refusal, &held);
        const QString form = BoxReasonText::formOf(box);
        QVERIFY2(!form.isNull(), qPrintable(box));
        if (!reached.contains(form))
            reached << form;
    }
    QStringList forms = BoxReasonText::socketForms();
    forms.sort();
    reached.sort();
    QCOMPARE(reached, forms);
}

void TestTMainLanguage::findBarKeepsWindowWidth_data()
{
    faultsDialog_data();
}

// Opening the find bar leaves the log window as wide as it was in both languages: the query box
// takes the room the bar's other controls leave, and still shows some twenty characters, while the
// labels and buttons keep the width their texts ask for.
void TestTMainLanguage::findBarKeepsWindowWidth()
{
    QFETCH(QString, language);
    std::unique_ptr<QTranslator> translator;
    if (language == QLatin1String("ru")) {
        translator = speak(language);
        QVERIFY(translator);
    }
    RelayFixture app;
    Log->show();
    QVERIFY(QTest::qWaitForWindowExposed(Log));
    const int width = Log->width();
    Log->Find1Click();
    QVERIFY(Log->FindBar1->isVisible());
    QTest::qWait(0);
    QCOMPARE(Log->width(), width);
    QVERIFY2(Log->FindBar1->minimumSizeHint().width() <= width,
             qPrintable(QString::number(Log->FindBar1->minimumSizeHint().width())));
    const QLineEdit* query = Log->FindBar1->textEdit();
    const int twenty = query->fontMetrics().averageCharWidth() * 20;
    QVERIFY2(query->width() >= twenty,
             qPrintable(QStringLiteral("%1 < %2").arg(query->width()).arg(twenty)));
    for (const QWidget* control : Log->FindBar1->findChildren<QWidget*>()) {
        if (control != query && control->isVisible() &&
            qobject_cast<const QAbstractButton*>(control))
            QVERIFY2(control->width() >= control->sizeHint().width(),
                     qPrintable(control->objectName() + control->property("text").toString()));
    }
}

void TestTMainLanguage::dialogTexts_data()
{
    faultsDialog_data();
}

// The texts the windows hand to dialogs they do not keep: the titles and filters of the file
// dialogs, the title of a pair's faults dialog, the save's errors, the Connections window's
// durations and the message of a copy the clipboard cannot take.
void TestTMainLanguage::dialogTexts()
{
    QFETCH(QString, language);
    const bool russian = language == QLatin1String("ru");
    const auto translator = speak(language);
    QVERIFY(translator);
    const std::pair<const char*, const char*> given[] = {
        {"TLog", "Save log"},
        {"TLog", "Text files (*.txt);;All files (*)"},
        {"TLog", "Export pcapng"},
        {"TLog", "pcapng captures (*.pcapng);;All files (*)"},
        {"TMain", "Certificate chain (PEM)"},
        {"TMain", "PEM files (*.pem *.crt);;All files (*)"},
        {"TMain", "Key (PEM; cancel when it is in the certificate's file)"},
        {"TMain", "PEM files (*.pem *.key);;All files (*)"},
        {"TMain", "Key log"},
        {"TMain", "Key logs (*.log *.txt);;All files (*)"},
        {"TMain", "Faults of pair %1"},
        {"LogFileJob", "Writing %1 to the disk"},
        {"LogFileJob", "%1 cannot be written: %2"},
        {"LogFileJob", "There is not enough memory to write the file."},
        {"LogFileJob", "The log was cleared while it was being saved."},
        {"LogFileJob", "The log was cleared while it was being exported."},
    };
    for (const auto& [context, source] : given) {
        const QString text = QCoreApplication::translate(context, source);
        QVERIFY2(hasCyrillic(text) == russian, source);
    }
    QCOMPARE(ConnectionsModel::DurationText(12345),
             russian ? QStringLiteral("12,3 с") : QStringLiteral("12.3 s"));
    // The Connections window's row of the pairs it no longer lists, with plural forms.
    const auto folded = [](int pairs, int bytes) {
        return QCoreApplication::translate("ConnectionsModel", "%1 earlier pairs, %2", nullptr,
                                           pairs)
            .arg(QString::number(pairs),
                 QCoreApplication::translate("ConnectionsModel", "%1 bytes", nullptr, bytes)
                     .arg(QString::number(bytes)));
    };
    QCOMPARE(folded(1, 1), russian ? QStringLiteral("1 более ранняя пара, 1 байт")
                                   : QStringLiteral("1 earlier pair, 1 byte"));
    QCOMPARE(folded(3, 22), russian ? QStringLiteral("3 более ранние пары, 22 байта")
                                    : QStringLiteral("3 earlier pairs, 22 bytes"));
    QCOMPARE(folded(11, 105), russian ? QStringLiteral("11 более ранних пар, 105 байт")
                                      : QStringLiteral("11 earlier pairs, 105 bytes"));
    // The message of a copy too large for the clipboard, or one memory did not suffice for.
    for (const CopyOutcome outcome : {CopyOutcome::TooLarge, CopyOutcome::OutOfMemory}) {
        const QString text = CopyOutcomeText(outcome, 12'345'678);
        QVERIFY2(hasCyrillic(text) == russian, qPrintable(text));
        QVERIFY2(text.contains(russian ? QStringLiteral("12,3") : QStringLiteral("12.3")),
                 qPrintable(text));
    }
}

QTEST_MAIN(TestTMainLanguage)
#include "tst_tmainlanguage.moc"
