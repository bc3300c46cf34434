#pragma once

#include "DialogueWorker.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <optional>

class TForm1;

// The requests that the form's buttons hand to the dialogue, read from the boxes as they stand
// when a button is pressed. A request is whole or there is none: every box that goes on the wire
// is checked first, and a line break inside a box or a character that the transcript's character
// set cannot write refuses the request and tells the error display why, so nothing half-checked
// is ever sent. The form keeps its controls, its busy state and what it shows; this class only
// reads the controls. Checks in each click handler of the form were the alternative, and were
// rejected because they repeated one another and buried the form's layout among them.
class FormRequests
{
    Q_DECLARE_TR_FUNCTIONS(FormRequests)

public:
    using ErrorDisplay = std::function<void(const QString& errorText)>;

    // The display is the form's own, held by reference, so that the form may replace it at any
    // moment (tests put a list in place of the message box).
    FormRequests(const TForm1& form, const ErrorDisplay& errorDisplay);

    // Connect: the connection's boxes, and the login's when "Log in" is checked.
    std::optional<DialogueRequest> connect(const QString& trustedCaFile) const;
    // The command box's line.
    std::optional<DialogueRequest> command() const;
    DialogueRequest capabilities() const;
    DialogueRequest disconnect() const;

private:
    bool checkedLine(const QString& text, const QString& boxName, QString* line) const;
    bool encoded(const QString& text, bool secret, QByteArray* bytes) const;
    void refuse(const QString& errorText) const;

    const TForm1& m_form;
    const ErrorDisplay& m_errorDisplay;
};
