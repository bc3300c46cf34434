#include "TextSafety.h"

#include <QChar>

bool IsSafeCharacter(char32_t CodePoint)
{
    constexpr char32_t kSoftHyphen = 0x00AD;
    // DEL is no C0 or C1 control and acts on nothing in a terminal or an editor; whether it shows
    // as a mark is each view's choice.
    constexpr char32_t kDelete = 0x007F;
    if (CodePoint == kSoftHyphen || CodePoint == kDelete)
        return true;
    if (CodePoint > 0x10FFFF || (CodePoint & 0xFFFE) == 0xFFFE ||
        (CodePoint >= 0xFDD0 && CodePoint <= 0xFDEF))
        return false;
    switch (QChar::category(CodePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}
