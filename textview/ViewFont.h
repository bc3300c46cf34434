#pragma once

#include <QFont>
#include <QString>

// The fixed-pitch font of a text view: Family by name, so that the substitutes the system
// installs for it (and the font configuration's own aliases) stand in where it is missing; the
// system's fixed font when Family is empty or what it resolves to has no fixed pitch, which the
// grid needs. Kerning is off, so that every glyph keeps to its cell.
QFont ViewFont(const QString& Family, int PixelSize);
