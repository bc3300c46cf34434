#pragma once

#include "DialogueTexts.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// The extended response codes that a server may put in brackets after "+OK" or "-ERR" (RFC 2449,
// 3206, 6856), told in one sentence for the user: "[IN-USE]: the mailbox is in use ...". A code
// of a known family with a further part ("SYS/TEMP/DISK") is told by its family; an unknown code
// is left alone, since guessing at it would mislead.
namespace ResponseCodes {

// The explanation for the reply's first line, or an empty text when it carries no known code.
// The login delay is CAPA's, in seconds, when the server named it. The sentence is written in the
// form that words gives; the code stays as the server sent it.
QString explanation(QByteArrayView replyLine, std::optional<int> loginDelaySeconds,
                    const DialogueTexts::Wording& words = DialogueTexts::asWritten);

} // namespace ResponseCodes
