#pragma once

#include <QString>

// Converts a decimal integer text, as typed into a box, to its value. Blanks around the digits and
// a leading sign are accepted; anything else, and a value that does not fit an int, throws an
// ApplicationError that reads "'<text>' is not a valid integer value".
int StrToInt(const QString& text);
