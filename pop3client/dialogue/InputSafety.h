#pragma once

#include "DialogueTexts.h"

#include <QString>

#include <optional>

// The value of a one-line box as it may go on the wire. A box never puts CR or LF on the wire: a
// line break at the end of a pasted value is dropped, since that is how text copied from a
// terminal or an editor usually ends; one inside the value means that several lines were pasted,
// and sending any of them could act on the server, so nothing is sent and the user is told.
namespace InputSafety {

struct Checked
{
    std::optional<QString> line;
    // Set when line is empty: says which box holds the line break. Never quotes the value.
    QString error;
};

// The error is written in the form that words gives; boxName is put in as it is given.
Checked lineForWire(const QString& text, const QString& boxName,
                    const DialogueTexts::Wording& words = DialogueTexts::asWritten);

} // namespace InputSafety
