#pragma once

#include <QString>

#include <optional>

// The port that a port box's text names: a decimal number from 1 to 65535, or the name of a mail
// service ("pop3" is 110, "pop3s" is 995, in any letter case). Blanks around the text are
// ignored. Anything else, 0 included, gives no port. The names come from a table of our own
// rather than the system's services database, which is often missing in small installations and
// is not safe to read from several threads.
std::optional<int> portFromText(const QString& text);

// The port that Connect uses for a port box's text, as portFromText gives it. Otherwise throws an
// ApplicationError that says whether the text is no integer at all or an integer that is no port,
// quoting the text as it was typed ("+110" and "000000110" name themselves, not the 110 they
// would convert to).
int portToConnectTo(const QString& text);
