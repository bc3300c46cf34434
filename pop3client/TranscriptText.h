#pragma once

#include <QByteArrayView>
#include <QString>

// The form in which the server's bytes appear in the transcript. The bytes are decoded as UTF-8,
// with the replacement character for each invalid sequence, so that nothing the server sent is
// dropped silently. CR LF becomes a line break, as in the server's own line structure. Bytes that
// a text view would swallow are shown by their visible control pictures instead: NUL as U+2400
// and a CR that does not begin a CR LF as U+240D, so that a debugger can see that they were there.
QString transcriptText(QByteArrayView bytes);
