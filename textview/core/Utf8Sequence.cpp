#include "Utf8Sequence.h"

int Utf8Sequence(const unsigned char* Bytes, qsizetype Available, char32_t* CodePoint)
{
    const unsigned char lead = Bytes[0];
    if (lead < 0x80) {
        *CodePoint = lead;
        return 1;
    }
    int more = 0;
    char32_t value = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0xC2) {
        return 0;
    } else if (lead < 0xE0) {
        more = 1;
        value = lead & 0x1F;
    } else if (lead < 0xF0) {
        more = 2;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead < 0xF5) {
        more = 3;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (more >= Available)
        return 0;
    for (int k = 1; k <= more; ++k) {
        const unsigned char next = Bytes[k];
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    *CodePoint = value;
    return more + 1;
}
