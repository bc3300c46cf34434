#pragma once

#include <QString>

// What the POP3 dialogue needs from the window that carries it: the transcript, the status line
// and the texts of the login, password and command boxes. Keeping it to these five members lets
// the whole dialogue run, and be tested, without any window.
class DialogueHost
{
public:
    virtual ~DialogueHost() = default;

    // Adds the text and a line break at the end of the transcript; a line break inside the text
    // shows as one.
    virtual void appendTranscriptLine(const QString& line) = 0;
    virtual void clearTranscript() = 0;
    virtual void setStatusText(const QString& text) = 0;

    virtual QString loginText() const = 0;
    // Read only to form the line sent to the server; never shown, logged or stored.
    virtual QString passwordText() const = 0;
    virtual QString commandText() const = 0;
};
