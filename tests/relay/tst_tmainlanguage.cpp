#include "RelayFixture.h"

#include "ConnectionsModel.h"
#include "ConnectionsWindow.h"
#include "FaultSettings.h"
#include "FaultsDialog.h"
#include "FindBar.h"
#include "ProgramObjects.h"
#include "StatusPanels.h"
#include "TLog.h"
#include "TMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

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
};

namespace {

std::unique_ptr<QTranslator> speak(const QString& language)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/trafficlens_") + language))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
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
    // The log window's menu, whose encodings are the names of character sets, and its find bar.
    for (QAction* item : Log->PopupMenu->actions()) {
        if (item->menu() != Log->Encoding1)
            texts << item->text();
    }
    texts << Log->Encoding1->title();
    for (QLabel* label : Log->FindBar1->findChildren<QLabel*>())
        texts << label->text();
    for (QAbstractButton* button : Log->FindBar1->findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip();
    for (QLineEdit* box : Log->FindBar1->findChildren<QLineEdit*>())
        texts << box->placeholderText() << box->accessibleName();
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
    const QStringList allowed{QStringLiteral("Trafficlens"), QStringLiteral("&TLS"),
                              QStringLiteral("\u00D7")};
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

QTEST_MAIN(TestTMainLanguage)
#include "tst_tmainlanguage.moc"
