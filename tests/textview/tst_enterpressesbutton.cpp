// Enter on a focused button: which keys press it, which widgets it leaves alone, and that a
// dialog's own Enter does not press a second button.

#include "EnterPressesButton.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

class TestEnterPressesButton : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void installingTwiceStillPressesOnce();
    void lineEditKeepsItsEnter();
    void checkBoxIsNotToggled();
    void disabledButtonIsNotPressed();
    void dialogPressesTheFocusedButtonNotTheDefault();
};

namespace {

// A window with a line edit, a push button, a tool button and a check box, shown and active.
struct Window
{
    Window()
    {
        auto* layout = new QHBoxLayout(&widget);
        for (QWidget* w : std::initializer_list<QWidget*>{edit, push, tool, check})
            layout->addWidget(w);
        tool->setText(QStringLiteral("T"));
        widget.show();
        widget.activateWindow();
    }
    QWidget widget;
    QLineEdit* edit = new QLineEdit(&widget);
    QPushButton* push = new QPushButton(QStringLiteral("Push"), &widget);
    QToolButton* tool = new QToolButton(&widget);
    QCheckBox* check = new QCheckBox(QStringLiteral("Check"), &widget);
};

bool focus(QWidget* w)
{
    w->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([w] { return w->hasFocus(); }, 5000);
}

} // namespace

void TestEnterPressesButton::initTestCase()
{
    EnterPressesButton::install();
}

void TestEnterPressesButton::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<bool>("tool");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    const int none = Qt::NoModifier;
    const int keypad = Qt::KeypadModifier;
    for (const bool tool : {false, true}) {
        const char* name = tool ? "tool button" : "push button";
        QTest::addRow("%s, Return", name) << tool << int(Qt::Key_Return) << none << 1;
        QTest::addRow("%s, keypad Enter", name) << tool << int(Qt::Key_Enter) << keypad << 1;
        QTest::addRow("%s, Ctrl+Return", name)
            << tool << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
        QTest::addRow("%s, Alt+Return", name)
            << tool << int(Qt::Key_Return) << int(Qt::AltModifier) << 0;
        QTest::addRow("%s, Space", name) << tool << int(Qt::Key_Space) << none << 1;
        QTest::addRow("%s, A", name) << tool << int(Qt::Key_A) << none << 0;
    }
}

void TestEnterPressesButton::enterPressesTheFocusedButton()
{
    QFETCH(bool, tool);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    Window window;
    QAbstractButton* button = tool ? static_cast<QAbstractButton*>(window.tool)
                                   : static_cast<QAbstractButton*>(window.push);
    QVERIFY(focus(button));
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.size(), clicks);
}

void TestEnterPressesButton::installingTwiceStillPressesOnce()
{
    EnterPressesButton::install();
    EnterPressesButton::install();
    Window window;
    QVERIFY(focus(window.push));
    QSignalSpy clicked(window.push, &QPushButton::clicked);
    QTest::keyClick(window.push, Qt::Key_Return);
    QCOMPARE(clicked.size(), 1);
    // A held key: the first press clicks, the repeats do not.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(window.push, &repeat);
    QCOMPARE(clicked.size(), 1);
}

void TestEnterPressesButton::lineEditKeepsItsEnter()
{
    Window window;
    QVERIFY(focus(window.edit));
    QSignalSpy returned(window.edit, &QLineEdit::returnPressed);
    QSignalSpy clicked(window.push, &QPushButton::clicked);
    QTest::keyClick(window.edit, Qt::Key_Return);
    QCOMPARE(returned.size(), 1);
    QCOMPARE(clicked.size(), 0);
}

void TestEnterPressesButton::checkBoxIsNotToggled()
{
    Window window;
    QVERIFY(focus(window.check));
    QTest::keyClick(window.check, Qt::Key_Return);
    QVERIFY(!window.check->isChecked());
    QTest::keyClick(window.check, Qt::Key_Space);
    QVERIFY(window.check->isChecked());
}

void TestEnterPressesButton::disabledButtonIsNotPressed()
{
    Window window;
    QVERIFY(focus(window.push));
    QSignalSpy clicked(window.push, &QPushButton::clicked);
    window.push->setEnabled(false);
    QTest::keyClick(window.push, Qt::Key_Return);
    QCOMPARE(clicked.size(), 0);
}

void TestEnterPressesButton::dialogPressesTheFocusedButtonNotTheDefault()
{
    QDialog dialog;
    auto* layout = new QHBoxLayout(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    auto* other = new QPushButton(QStringLiteral("Other"), &dialog);
    layout->addWidget(ok);
    layout->addWidget(other);
    ok->setDefault(true);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(focus(other));
    QSignalSpy okClicked(ok, &QPushButton::clicked);
    QSignalSpy otherClicked(other, &QPushButton::clicked);
    QTest::keyClick(other, Qt::Key_Return);
    QCOMPARE(otherClicked.size(), 1);
    QCOMPARE(okClicked.size(), 0);
}

QTEST_MAIN(TestEnterPressesButton)
#include "tst_enterpressesbutton.moc"
