#pragma once

#include <QCoreApplication>
#include <QString>

// The reason of a refused TLS set-up in the words of the window's language, for the error box.
//
// Design. The TLS code both programs share writes its refusals in English and hands each on as one
// string (TlsError::reason), with what it names put into it: file names, texts of the system and
// the TLS library's own reason after a colon. The log, standard error and Mailsonde keep that
// string as it is. For the box, the string is matched against the forms in which that code writes
// its sentences, each with %1 and %2 where something was put in; the form that matches gives its
// translation with the same parts put back, a part that is itself one of our sentences (why a
// private file is refused) translated in turn, and a tail of ": <the library's reason>" kept in
// English. A reason of no known form is shown as it came. The alternative, errors that carry the
// id of their sentence and its arguments, would change the TLS code Mailsonde shares for the sake
// of one program's box, and would still leave the system's and the library's words English.
class TlsReasonText
{
    Q_DECLARE_TR_FUNCTIONS(TlsReasonText)

public:
    static QString translate(const QString& Reason);
};
