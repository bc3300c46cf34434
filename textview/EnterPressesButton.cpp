#include "EnterPressesButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

bool isEnter(const QKeyEvent& Key)
{
    if (Key.key() != Qt::Key_Return && Key.key() != Qt::Key_Enter)
        return false;
    // Ctrl+Enter, Alt+Enter and the like keep whatever meaning the window gives them.
    return (Key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Push and tool buttons only: a check box or a radio button keeps Space as its key, and in a
// dialog its Enter still presses the dialog's default button.
QAbstractButton* pressableButton(QObject* Watched)
{
    auto* button = qobject_cast<QAbstractButton*>(Watched);
    if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
        return nullptr;
    if (!button->isEnabled() || !button->isVisible() || !button->hasFocus())
        return nullptr;
    return button;
}

} // namespace

EnterPressesButton::EnterPressesButton(QObject* Parent) : QObject(Parent) {}

void EnterPressesButton::install()
{
    static QPointer<EnterPressesButton> installed;
    auto* application = QApplication::instance();
    if (!application || (installed && installed->parent() == application))
        return;
    installed = new EnterPressesButton(application);
    application->installEventFilter(installed);
}

bool EnterPressesButton::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(Event);
    if (!isEnter(*key))
        return false;
    QAbstractButton* button = pressableButton(Watched);
    if (!button)
        return false;
    // A held key repeats the press, as a held Space does not; one press per stroke is what a user
    // means.
    if (!key->isAutoRepeat())
        button->click();
    return true;
}
