#pragma once

#include <QObject>

// Enter (the main key or the keypad's) presses the push button or tool button that has the focus,
// in every window of the application, as Space always did and as every desktop does.
//
// Design. One event filter on the application object sees each key press before the focused
// widget does, and acts only when that widget is itself an enabled button; every other widget (a
// line edit that connects or sends, the transcript that takes Enter as a line end, the find bar)
// gets its Enter exactly as before, since the filter never looks at a key meant for anything but
// a button. A button is pressed with click(), as Qt presses a dialog's default button, so the
// click happens at once and exactly once, and the key is consumed so that a dialog's own handling
// of Enter does not press a second button. The alternative, making each button an "auto default"
// button, works only inside dialogs and would also draw every button of the windows with the
// default button's frame; an override of keyPressEvent would need a subclass for every button.
class EnterPressesButton : public QObject
{
public:
    // Installs the filter on the application object; later calls do nothing. Each window calls it
    // when it is made, so that windows made by tests behave as the programs' windows do.
    static void install();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    explicit EnterPressesButton(QObject* Parent);
};
