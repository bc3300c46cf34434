#include "DialogueTexts.h"
#include "FreePort.h"
#include "LoginMethod.h"
#include "LoginMethodBox.h"
#include "ProgramTranslation.h"
#include "ScriptedPop3Server.h"
#include "TForm1.h"
#include "TextCharset.h"
#include "TranscriptView.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

#include <memory>

// The window in both of its languages: under Russian the original texts read as they always have
// and the controls added since speak Russian; under English nothing the window shows is Cyrillic.
class TestFormLanguage : public QObject
{
    Q_OBJECT

private slots:
    void russianKeepsTheOriginalTexts();
    void russianTranslatesTheAddedControls();
    void russianLeavesNoLatinOnlyTextOutsideTheAllowList();
    void englishTranslatesTheOriginalRussianTexts();
    void englishShowsNoCyrillic();
    void everyChoiceOfAListFits_data();
    void everyChoiceOfAListFits();
    void dialogueSpeaksTheWindowsLanguage_data();
    void dialogueSpeaksTheWindowsLanguage();
    void loginNotesSpeakTheWindowsLanguage_data();
    void loginNotesSpeakTheWindowsLanguage();
    void tlsFailureNoteSpeaksTheWindowsLanguage_data();
    void tlsFailureNoteSpeaksTheWindowsLanguage();
    void errorBoxesSpeakTheWindowsLanguage_data();
    void errorBoxesSpeakTheWindowsLanguage();
    void everyTranslatedTextSpeaksItsLanguage_data();
    void everyTranslatedTextSpeaksItsLanguage();

private:
    // The window built with the translation of Language installed, which stays installed for as
    // long as the returned translator lives.
    std::unique_ptr<QTranslator> speak(const QString& language);
};

namespace {

// Every text a user sees or a screen reader says in the window, apart from the boxes' contents.
QStringList windowTexts(TForm1& form)
{
    QStringList texts{form.windowTitle()};
    for (QLabel* label : form.findChildren<QLabel*>())
        texts << label->text();
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip() << button->accessibleName();
    for (QComboBox* box : form.findChildren<QComboBox*>()) {
        texts << box->toolTip() << box->accessibleName();
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    }
    for (QWidget* widget : form.findChildren<QWidget*>())
        texts << widget->toolTip() << widget->accessibleName();
    // The transcript's menu, apart from the names of the character sets it offers.
    for (QAction* item : form.Memo1->contextMenu()->actions()) {
        if (!item->actionGroup())
            texts << item->text();
    }
    texts.removeAll(QString());
    return texts;
}

bool hasCyrillic(const QString& text)
{
    static const QRegularExpression Cyrillic(QStringLiteral("\\p{Cyrillic}"));
    return Cyrillic.match(text).hasMatch();
}

// The texts that stay Latin under Russian: the original window's English labels, the program's
// name, the protocol's words and the login methods' names.
QStringList latinAllowed()
{
    QStringList allowed{QStringLiteral("Host:"),     QStringLiteral("Port:"),
                        QStringLiteral("Connect"),   QStringLiteral("Login:"),
                        QStringLiteral("Password:"), QStringLiteral("LogFile"),
                        QStringLiteral("CAPA"),      QStringLiteral("STLS"),
                        QStringLiteral("TLS"),       QStringLiteral("Mailsonde")};
    allowed << LoginMethods::names();
    return allowed;
}

struct TranslatedText
{
    QString context;
    QString source;
    QString translation;
    bool finished = false;
};

// Every message of one of the translations' source files.
QList<TranslatedText> translatedTexts(const QString& language, QString* error)
{
    QList<TranslatedText> texts;
    QFile file(QStringLiteral(MAILSONDE_TRANSLATIONS "/mailsonde_") + language +
               QStringLiteral(".ts"));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return texts;
    }
    QXmlStreamReader reader(&file);
    QString context;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == u"name") {
            context = reader.readElementText();
        } else if (reader.name() == u"source") {
            texts.append({context, reader.readElementText(), {}, false});
        } else if (reader.name() == u"translation" && !texts.isEmpty()) {
            texts.last().finished = reader.attributes().value(QStringLiteral("type")).isEmpty();
            texts.last().translation = reader.readElementText();
        }
    }
    if (reader.hasError()) {
        *error = file.fileName() + QStringLiteral(": ") + reader.errorString();
        texts.clear();
    }
    return texts;
}

} // namespace

std::unique_ptr<QTranslator> TestFormLanguage::speak(const QString& language)
{
    return installProgramTranslation(QStringLiteral("mailsonde"), language);
}

void TestFormLanguage::russianKeepsTheOriginalTexts()
{
    const auto translator = speak(QStringLiteral("ru"));
    QVERIFY(translator);
    TForm1 form;
    QCOMPARE(form.Label1->text(), QStringLiteral("Host:"));
    QCOMPARE(form.Label2->text(), QStringLiteral("Port:"));
    QCOMPARE(form.Button1->text(), QStringLiteral("Connect"));
    QCOMPARE(form.Label3->text(), QStringLiteral("Login:"));
    QCOMPARE(form.Label4->text(), QStringLiteral("Password:"));
    QCOMPARE(form.Label5->text(), QStringLiteral("LogFile"));
    QCOMPARE(form.Label6->text(), QStringLiteral("Команда:"));
    QCOMPARE(form.btnCmd->text(), QStringLiteral("Послать команду, получить ответ"));
}

void TestFormLanguage::russianTranslatesTheAddedControls()
{
    const auto translator = speak(QStringLiteral("ru"));
    QVERIFY(translator);
    TForm1 form;
    QCOMPARE(form.btnStop->text(), QStringLiteral("Стоп"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Отключить"));
    QCOMPARE(form.chkLogIn->text(), QStringLiteral("Войти"));
    QCOMPARE(form.chkAcceptAnyCertificate->text(), QStringLiteral("Любой сертификат"));
    QCOMPARE(form.chkTimes->text(), QStringLiteral("Время"));
    QCOMPARE(form.btnCapa->text(), QStringLiteral("CAPA"));
    QCOMPARE(form.cbTls->itemText(0), QStringLiteral("Без TLS"));
    QCOMPARE(form.cbTls->itemText(1), QStringLiteral("Сразу TLS (POP3S)"));
    QCOMPARE(form.cbTls->itemText(2), QStringLiteral("STLS"));
    QCOMPARE(form.cbAuth->accessibleName(), QStringLiteral("Способ входа"));
    // The window keeps its fixed layout, so every caption must fit its control as it stands.
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
        const int room =
            qobject_cast<QCheckBox*>(button) ? button->width() - 20 : button->width() - 4;
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= room,
                 qPrintable(button->text()));
        QVERIFY2(button->geometry().right() < form.width(), qPrintable(button->text()));
    }
    QCOMPARE(form.Memo1->contextMenu()->actions().constFirst()->text(),
             QStringLiteral("Копировать"));
    // The secret box's label is one of the original ones while it asks for the password, and
    // speaks Russian when it asks for a token instead.
    form.cbAuth->setMethod(LoginMethod::User);
    QCOMPARE(form.Label4->text(), QStringLiteral("Password:"));
    for (const QString& name : LoginMethods::names()) {
        const LoginMethod method = *LoginMethods::fromName(name);
        if (!LoginMethods::takesToken(method))
            continue;
        form.cbAuth->setMethod(method);
        QCOMPARE(form.Label4->text(), QStringLiteral("Токен:"));
        break;
    }
}

void TestFormLanguage::russianLeavesNoLatinOnlyTextOutsideTheAllowList()
{
    const auto translator = speak(QStringLiteral("ru"));
    QVERIFY(translator);
    TForm1 form;
    const QStringList allowed = latinAllowed();
    for (const QString& text : windowTexts(form)) {
        if (hasCyrillic(text) || allowed.contains(text.trimmed()))
            continue;
        QFAIL(qPrintable(QStringLiteral("Latin-only text under Russian: ") + text));
    }
}

void TestFormLanguage::englishTranslatesTheOriginalRussianTexts()
{
    const auto translator = speak(QStringLiteral("en"));
    QVERIFY(translator);
    TForm1 form;
    QCOMPARE(form.Label6->text(), QStringLiteral("Command:"));
    QCOMPARE(form.btnCmd->text(), QStringLiteral("Send command, get reply"));
    QCOMPARE(form.btnStop->text(), QStringLiteral("Stop"));
    QCOMPARE(form.Label1->text(), QStringLiteral("Host:"));
    // A translated caption is never cut: every label shows its whole text.
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisibleTo(&form))
            continue;
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->text()));
    }
}

void TestFormLanguage::englishShowsNoCyrillic()
{
    const auto translator = speak(QStringLiteral("en"));
    QVERIFY(translator);
    TForm1 form;
    for (const QString& text : windowTexts(form))
        QVERIFY2(!hasCyrillic(text), qPrintable(text));
}

// A list box shows its current choice in its edit field only, cut without a mark when too
// long, so every choice must fit that field in both languages.
void TestFormLanguage::everyChoiceOfAListFits_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("ru") << QStringLiteral("ru");
    QTest::newRow("en") << QStringLiteral("en");
}

void TestFormLanguage::everyChoiceOfAListFits()
{
    QFETCH(QString, language);
    const auto translator = speak(language);
    QVERIFY(translator);
    TForm1 form;
    for (QComboBox* box : form.findChildren<QComboBox*>()) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, box);
        for (int i = 0; i < box->count(); ++i)
            QVERIFY2(box->fontMetrics().horizontalAdvance(box->itemText(i)) <= field.width(),
                     qPrintable(box->itemText(i)));
    }
}

// A login and one command: the help lines, the end of the command, its times and the status
// line are the window's own words and speak its language; the prefixes and the server's bytes
// never change.
void TestFormLanguage::dialogueSpeaksTheWindowsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("help");
    QTest::addColumn<QString>("done");
    QTest::addColumn<QString>("timesHead");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("replyTimeHead");

    QTest::newRow("ru") << "ru"
                        << QStringList{"Вводите любые команды POP3",
                                       "Например: LIST, RETR 1, TOP 2 5,", "DELE 2, STAT",
                                       "--- QUIT - выход ------", " "}
                        << "<<<<<< Команда исполнена >>>>>>"
                        << "Время: первый байт "
                        << "Подключился"
                        << "Ответ за ";
    QTest::newRow("en") << "en"
                        << QStringList{"Type any POP3 commands",
                                       "For example: LIST, RETR 1, TOP 2 5,", "DELE 2, STAT",
                                       "--- QUIT - exit ------", " "}
                        << "<<<<<< Command completed >>>>>>"
                        << "Time: first byte "
                        << "Connected"
                        << "Reply in ";
}

void TestFormLanguage::dialogueSpeaksTheWindowsLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, help);
    QFETCH(QString, done);
    QFETCH(QString, timesHead);
    QFETCH(QString, status);
    QFETCH(QString, replyTimeHead);
    constexpr int WaitMs = 5000;

    const auto translator = speak(language);
    QVERIFY(translator);
    ScriptedPop3Server server;
    server.send("+OK ready\r\n")
        .readLine()
        .send("+OK\r\n")
        .readLine()
        .send("+OK logged in\r\n")
        .readLine()
        .send("+OK 0 0\r\n")
        .stall(WaitMs);
    server.start();
    TForm1 form;
    form.setErrorDisplay([](const QString& text) { QFAIL(qPrintable(text)); });
    form.Edit1->setText(QStringLiteral("127.0.0.1"));
    form.Edit2->setText(QString::number(server.port()));
    form.Edit3->setText(QStringLiteral("alice@example.com"));
    form.Edit4->setText(QStringLiteral("s3cr3t"));
    const auto settle = [&form] {
        QElapsedTimer waited;
        waited.start();
        while (form.busy() && waited.elapsed() < WaitMs)
            QTest::qWait(5);
        QTest::qWait(20);
        return !form.busy();
    };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(settle());
    QCOMPARE(form.statusText(), status);
    QVERIFY2(form.replyTimeText().startsWith(replyTimeHead), qPrintable(form.replyTimeText()));
    form.chkTimes->setChecked(true);
    form.edCmd->setText(QStringLiteral("STAT"));
    QTest::mouseClick(form.btnCmd, Qt::LeftButton);
    QVERIFY(settle());

    QString text = form.Memo1->plainText();
    if (text.endsWith(u'\n'))
        text.chop(1);
    const QStringList lines = text.split(u'\n');
    QStringList expected{"Serv: +OK ready", "Cli :user alice@example.com", "Serv: +OK",
                         "Cli :pass ******", "Serv: +OK logged in"};
    expected << help << "Cli: STAT"
             << "Serv: +OK 0 0"
             << "" << done;
    QCOMPARE(lines.mid(0, expected.size()), expected);
    QCOMPARE(lines.size(), expected.size() + 1);
    QVERIFY2(lines.last().startsWith(timesHead), qPrintable(lines.last()));
}

// The login's notes in the transcript and the status line: the window's language, with the
// note's prefix, the method names and the server's code as they stand.
void TestFormLanguage::loginNotesSpeakTheWindowsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("capabilities");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("status");

    const QString apopRu = QStringLiteral("apop не годится: в приветствии сервера нет метки "
                                          "времени, из которой делается дайджест: ничего не "
                                          "отправлено");
    const QString apopEn = QStringLiteral("apop cannot be used: the server's greeting holds no "
                                          "timestamp to make the digest of: nothing was sent");
    QTest::newRow("ru apop") << "ru" << int(LoginMethod::Apop) << false
                             << QStringList{QStringLiteral("Login: ") + apopRu} << apopRu;
    QTest::newRow("en apop") << "en" << int(LoginMethod::Apop) << false
                             << QStringList{QStringLiteral("Login: ") + apopEn} << apopEn;
    QTest::newRow("ru auto")
        << "ru" << int(LoginMethod::Auto) << true
        << QStringList{QStringLiteral("Login: auto выбрал cram-md5"),
                       QStringLiteral("[LOGIN-DELAY]: сервер разрешает вход не чаще раза в 900 с"),
                       QStringLiteral("Login: сервер отказал во входе через cram-md5; другие "
                                      "способы не пробуются")}
        << QStringLiteral("сервер отказал во входе через cram-md5; другие способы не пробуются: "
                          "-ERR [LOGIN-DELAY] wait [LOGIN-DELAY]: сервер разрешает вход не чаще "
                          "раза в 900 с");
    QTest::newRow("en auto")
        << "en" << int(LoginMethod::Auto) << true
        << QStringList{QStringLiteral("Login: auto chose cram-md5"),
                       QStringLiteral("[LOGIN-DELAY]: the server allows a login only every 900 "
                                      "seconds"),
                       QStringLiteral("Login: the server refused the login by cram-md5; no other "
                                      "method is tried")}
        << QStringLiteral("the server refused the login by cram-md5; no other method is tried: "
                          "-ERR [LOGIN-DELAY] wait [LOGIN-DELAY]: the server allows a login only "
                          "every 900 seconds");
}

void TestFormLanguage::loginNotesSpeakTheWindowsLanguage()
{
    QFETCH(QString, language);
    QFETCH(int, method);
    QFETCH(bool, capabilities);
    QFETCH(QStringList, notes);
    QFETCH(QString, status);
    constexpr int WaitMs = 5000;

    const auto translator = speak(language);
    QVERIFY(translator);
    ScriptedPop3Server server;
    server.send("+OK ready\r\n");
    if (capabilities)
        server.readLine()
            .send("+OK\r\nSASL CRAM-MD5\r\nLOGIN-DELAY 900\r\n.\r\n")
            .readLine()
            .send("+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n")
            .readLine()
            .send("-ERR [LOGIN-DELAY] wait\r\n");
    server.stall(WaitMs);
    server.start();
    TForm1 form;
    form.setErrorDisplay([](const QString& text) { QFAIL(qPrintable(text)); });
    form.Edit1->setText(QStringLiteral("127.0.0.1"));
    form.Edit2->setText(QString::number(server.port()));
    form.Edit3->setText(QStringLiteral("tim"));
    form.Edit4->setText(QStringLiteral("tanstaaftanstaaf"));
    form.cbAuth->setMethod(LoginMethod(method));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QElapsedTimer waited;
    waited.start();
    while (form.busy() && waited.elapsed() < WaitMs)
        QTest::qWait(5);
    QTest::qWait(20);
    QVERIFY(!form.busy());

    const QString text = form.Memo1->plainText();
    QStringList shown;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Login: ")) || line.startsWith(u'['))
            shown << line;
    }
    QCOMPARE(shown, notes);
    QCOMPARE(form.statusText(), status);
    QVERIFY(text.startsWith(QStringLiteral("Serv: +OK ready\n")));
}

// Implicit TLS to a server that speaks in clear: the transcript's TLS note keeps the library's
// reason and the call, and its own words speak the window's language, as the status line does.
void TestFormLanguage::tlsFailureNoteSpeaksTheWindowsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("noteEnd");
    QTest::addColumn<QString>("status");
    QTest::newRow("ru") << "ru"
                        << " в SSL_connect"
                        << "TLS не установлен: соединение закрыто, больше ничего не отправлено";
    QTest::newRow("en") << "en"
                        << " in SSL_connect"
                        << "TLS not established: connection closed, nothing more was sent";
}

void TestFormLanguage::tlsFailureNoteSpeaksTheWindowsLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, noteEnd);
    QFETCH(QString, status);
    constexpr int WaitMs = 5000;

    const auto translator = speak(language);
    QVERIFY(translator);
    ScriptedPop3Server server;
    server.send("+OK ready\r\n").stall(WaitMs);
    server.start();
    TForm1 form;
    QStringList errors;
    form.setErrorDisplay([&errors](const QString& text) { errors.append(text); });
    form.Edit1->setText(QStringLiteral("127.0.0.1"));
    form.Edit2->setText(QString::number(server.port()));
    form.cbTls->setCurrentIndex(form.cbTls->findData(int(TlsMode::Implicit)));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QElapsedTimer waited;
    waited.start();
    while (form.busy() && waited.elapsed() < WaitMs)
        QTest::qWait(5);
    QTest::qWait(20);
    QVERIFY(!form.busy());
    QCOMPARE(errors, QStringList());
    const QStringList lines = form.Memo1->plainText().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("TLS: ")) && lines.at(0).endsWith(noteEnd),
             qPrintable(lines.at(0)));
    QCOMPARE(form.statusText(), status);
}

// The error boxes a user meets most: a pasted line break, a character the set cannot write, a
// port that is no number, no host, and nobody listening. Under Russian each box has Russian
// words in it, under English none.
void TestFormLanguage::errorBoxesSpeakTheWindowsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("ru") << "ru";
    QTest::newRow("en") << "en";
}

void TestFormLanguage::errorBoxesSpeakTheWindowsLanguage()
{
    QFETCH(QString, language);

    const auto translator = speak(language);
    QVERIFY(translator);
    TForm1 form;
    QStringList errors;
    form.setErrorDisplay([&errors](const QString& text) { errors.append(text); });
    const auto connect = [&form](const QString& host, const QString& port) {
        form.Edit1->setText(host);
        form.Edit2->setText(port);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QElapsedTimer waited;
        waited.start();
        while (form.busy() && waited.elapsed() < 5000)
            QTest::qWait(5);
        QTest::qWait(20);
    };
    form.Edit3->setText(QStringLiteral("alice\nRETR 1"));
    connect(QStringLiteral("127.0.0.1"), QStringLiteral("110"));
    form.Edit3->setText(QStringLiteral("alice"));
    form.Memo1->setCharset(TextCharset::Latin1);
    form.Edit4->setText(QStringLiteral("пароль"));
    connect(QStringLiteral("127.0.0.1"), QStringLiteral("110"));
    form.edCmd->setText(QStringLiteral("USER Жора"));
    QTest::mouseClick(form.btnCmd, Qt::LeftButton);
    form.chkLogIn->setChecked(false);
    connect(QStringLiteral("127.0.0.1"), QStringLiteral("abc"));
    connect(QString(), QStringLiteral("110"));
    connect(QStringLiteral("127.0.0.1"), QString::number(refusingLoopbackPort()));
    QCOMPARE(errors.size(), 6);
    for (const QString& error : std::as_const(errors)) {
        // The character that could not be written is the user's own and is quoted as it is.
        QString words = error;
        words.remove(QStringLiteral("'Ж'"));
        QVERIFY2(hasCyrillic(words) == (language == u"ru"), qPrintable(error));
    }
}

// Every text the window's translations hold, which is every message box, dialog, menu, tooltip
// and status text the window can show: under Russian none is Latin-only outside the allow-list,
// under English none is Cyrillic, and none is left unfinished.
void TestFormLanguage::everyTranslatedTextSpeaksItsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("ru") << "ru";
    QTest::newRow("en") << "en";
}

void TestFormLanguage::everyTranslatedTextSpeaksItsLanguage()
{
    QFETCH(QString, language);

    QString error;
    const QList<TranslatedText> texts = translatedTexts(language, &error);
    QVERIFY2(texts.size() > 50, qPrintable(error));
    const QStringList allowed = latinAllowed();
    const auto translator = speak(language);
    QVERIFY(translator);
    for (const TranslatedText& text : texts) {
        const QString where = text.context + QStringLiteral(": ") + text.source;
        QVERIFY2(text.finished && !text.translation.isEmpty(), qPrintable(where));
        if (language == u"ru")
            QVERIFY2(hasCyrillic(text.translation) || allowed.contains(text.translation.trimmed()),
                     qPrintable(where));
        else
            QVERIFY2(!hasCyrillic(text.translation), qPrintable(where));
        // What the program loads is what the source file says.
        QCOMPARE(QCoreApplication::translate(text.context.toUtf8().constData(),
                                             text.source.toUtf8().constData()),
                 text.translation);
    }
}

QTEST_MAIN(TestFormLanguage)
#include "tst_FormLanguage.moc"
