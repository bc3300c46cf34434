#pragma once

#include <QByteArray>
#include <QString>

// Where batch mode takes the secret from: the first line of a password file, or a line of
// standard input. Never the command line, which every user of the machine can read.
//
// A password file is refused unless it is a regular file that belongs to the user and that
// nobody else may read or write: a secret that others can read is as good as published, and one
// that others can write may be swapped for a line that they chose. The check is made on the file
// as opened (fstat), so that it cannot be swapped between the check and the read.
namespace SecretSource {

struct Secret
{
    // The bytes of the line as read, without its line end; empty when there is none.
    QByteArray bytes;
    // Set when the source cannot be used; says why, never quoting the secret.
    QString error;
};

Secret fromFile(const QString& path);
// One line of standard input. On a terminal the prompt goes to standard error and the typed
// characters are not echoed.
Secret fromStandardInput();

// Overwrites the bytes before they are freed.
void wipe(QByteArray& bytes);

} // namespace SecretSource
