#pragma once

#include "TColor.h"

#include <array>

// The colours that tell connection pairs apart in the log, indexed from 1 by the number of live
// connections at accept. A pair beyond the last index is drawn in black, like the first one.
inline constexpr int kConnectionPaletteSize = 11;

inline constexpr std::array<TColor, kConnectionPaletteSize> kConnectionPaletteColors = {
    0x000000, // black
    0x000080, // maroon
    0x008000, // green
    0x008080, // olive
    0x800000, // navy
    0x800080, // purple
    0x0000FF, // red
    0x00FF00, // lime
    0x00FFFF, // yellow
    0xFF0000, // blue
    0xFF00FF, // fuchsia
};

// The colour for a pair accepted while LiveCount connections were live, the new one included.
inline constexpr TColor ConnectionPalette(int LiveCount)
{
    if (LiveCount < 1 || LiveCount > kConnectionPaletteSize)
        return 0;
    return kConnectionPaletteColors[LiveCount - 1];
}
