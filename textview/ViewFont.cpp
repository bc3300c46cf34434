#include "ViewFont.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace {

QFont fitForGrid(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setKerning(false);
    return font;
}

} // namespace

QFont ViewFont(const QString& Family, int PixelSize)
{
    if (!Family.isEmpty()) {
        const QFont named = fitForGrid(QFont(Family), PixelSize);
        if (QFontInfo(named).fixedPitch())
            return named;
    }
    return fitForGrid(QFontDatabase::systemFont(QFontDatabase::FixedFont), PixelSize);
}
