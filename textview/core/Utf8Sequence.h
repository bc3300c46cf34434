#pragma once

#include <QtGlobal>

// The length of the valid UTF-8 sequence at the start of Bytes (of which Available are there) and
// its code point in *CodePoint, or 0 when the first byte begins none. Overlong forms, surrogates,
// values past U+10FFFF and a sequence cut off by the end of the bytes are not valid. Both
// programs step through UTF-8 with this one function, so a byte is a character or a mark in the
// log exactly when it is in the transcript.
int Utf8Sequence(const unsigned char* Bytes, qsizetype Available, char32_t* CodePoint);
