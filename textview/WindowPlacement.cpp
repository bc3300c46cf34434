#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

// The part of the top edge that must be on a screen: a title bar's height and a width a pointer
// can take hold of.
constexpr int kGrabHeight = 16;
constexpr int kGrabWidth = 64;

} // namespace

namespace WindowPlacement {

bool reachable(const QPoint& Position, const QSize& Size)
{
    const QRect top(Position, QSize(Size.width(), qMin(Size.height(), 2 * kGrabHeight)));
    const int needWidth = qMin(kGrabWidth, Size.width());
    const int needHeight = qMin(kGrabHeight, Size.height());
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shared = top.intersected(screen->availableGeometry());
        if (shared.width() >= needWidth && shared.height() >= needHeight)
            return true;
    }
    return false;
}

void restore(QWidget& Window, const std::optional<QPoint>& Position,
             const std::optional<QSize>& Size)
{
    const bool fixed = Window.minimumSize() == Window.maximumSize();
    if (Size && !fixed)
        Window.resize(Size->expandedTo(Window.minimumSize()).boundedTo(Window.maximumSize()));
    if (Position && reachable(*Position, Window.size()))
        Window.move(*Position);
}

} // namespace WindowPlacement
