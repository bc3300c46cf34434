#pragma once

#include <QtGlobal>

// Which characters both programs write as themselves into copied and saved text. Traffic is
// untrusted: a raw escape sequence or a bidirectional override that reaches a terminal or an
// editor from a copied or saved log would act on it, so C0 and C1 controls,
// bidirectional and zero-width format characters, line and paragraph separators, surrogates,
// noncharacters and bytes without a character are never written as themselves; each program
// writes its mark for them instead, in the view, in Copy and in Save alike. The soft hyphen is a
// format character too, but it neither moves nor hides the text around it, so it is written as
// itself where the character set has it. One function holds the rule, so the two programs cannot
// come to differ on it.
bool IsSafeCharacter(char32_t CodePoint);
