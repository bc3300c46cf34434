#pragma once

#include <QCoreApplication>

class QLabel;
class TForm1;

// The form's controls, made at their fixed places with their captions, fonts, names and tab
// order. The original window's controls keep the pixels they have always had, and those added
// since sit in a column to their right, so that none of the original ones moves; the window is
// of a fixed size, and a caption too long for its place is the translation's fault, which the
// language tests catch. A layout manager was rejected: it would move the original controls as
// soon as a caption changed length, and the window's look is part of what it is. The form keeps
// the wiring of the controls (clicks, Enter, Esc) and everything that happens at run time.
class FormLayout
{
    Q_DECLARE_TR_FUNCTIONS(FormLayout)

public:
    // The status bar's two fields, which only the form writes.
    struct StatusFields
    {
        QLabel* status = nullptr;
        QLabel* replyTime = nullptr;
    };

    // Makes every control of the form as a child of it and sets the form's own size and font.
    static StatusFields build(TForm1& form);

private:
    static void placeNewControls(TForm1& form);
    static void placeRunControls(TForm1& form);
    static void placeLoginControls(TForm1& form);
};
