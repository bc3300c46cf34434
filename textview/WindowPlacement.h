#pragma once

#include <QPoint>
#include <QSize>

#include <optional>

class QWidget;

// Where a top-level window goes when a saved position and size are given back to it. A saved
// position is used only where the window's top edge, with its title bar, would be on one of the
// screens there are now, enough of it to be grabbed; a position on a screen since taken away
// would leave the window where nobody could reach it, so the window keeps the initial position
// it was made with instead. A size is checked by SettingsFile and set before the position, since
// the check needs it.
namespace WindowPlacement {

// Whether a window at Position (its frame's top-left corner) of Size is reachable on a screen.
bool reachable(const QPoint& Position, const QSize& Size);

// Gives Window the saved size (if any, and if the window may be resized) and then the saved
// position (if any, and if reachable); what is missing or unusable stays as it is.
void restore(QWidget& Window, const std::optional<QPoint>& Position,
             const std::optional<QSize>& Size);

} // namespace WindowPlacement
