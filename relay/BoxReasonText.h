#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The reason an error box of the main window gives, in the words of the window's language.
//
// Design. The socket layer and the TLS code both programs share write their refusals in English
// and hand each on as one string (an exception's text, TlsError::reason), with what they name put
// into it: the user's input, file names, the system's error text and the TLS library's own reason
// after a colon. The log, standard error and Mailsonde keep that string as it is. For the box, the
// string is matched against the forms in which that code writes its sentences, each with %1, %2,
// ... where something was put in; the form that matches gives its translation with the same parts
// put back, a part of a TLS sentence that is itself one of our sentences (why a private file is
// refused) translated in turn, and a tail of ": <the library's reason>" kept in English. A reason
// of no known form is shown as it came. One class holds the socket layer's forms and the TLS
// code's, since a box shows either and both are matched the same way; a class per source would
// repeat the matching for no gain. The alternative, errors that carry the id of their sentence and
// its arguments, would change the socket layer and the TLS code Mailsonde shares for the sake of
// one program's box, and would still leave the system's and the library's words English.
class BoxReasonText
{
    Q_DECLARE_TR_FUNCTIONS(BoxReasonText)

public:
    static QString translate(const QString& Reason);

    // The English form Reason was matched to, or a null string when it has none.
    static QString formOf(const QString& Reason);

    // The socket layer's forms, in the order they are tried, so that a test can drive each one.
    static QStringList socketForms();
};
