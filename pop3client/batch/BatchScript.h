#pragma once

#include "Pop3Dialogue.h"
#include "TextCharset.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The commands of a batch script: one a line, in UTF-8, a line end of LF or CR LF; blank lines
// and lines whose first character after any blanks is "#" are skipped. Each command is sent in
// the chosen character set, as the window sends what is typed into its command box.
//
// The whole script is read and checked before the connection is made, so that a script that
// cannot run to its end sends nothing at all: a line that is not UTF-8, a character that the set
// cannot write, a command after QUIT (which the server answers by closing the connection).
namespace BatchScript {

struct Parsed
{
    QList<OutgoingCommand> commands;
    // Whether the last command ends the session, so that no QUIT is added.
    bool endsWithQuit = false;
    // Set when the script cannot be used; names the line and what is wrong with it.
    QString error;
};

Parsed parse(const QByteArray& script, TextCharset charset);

} // namespace BatchScript
