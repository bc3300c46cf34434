#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// Refreshes a view at a bounded rate while text arrives. The first change after a quiet spell is
// shown on the next turn of the event loop; later ones are coalesced, so that the view refreshes
// at most once every kIntervalMs. Both programs receive text in many small pieces, and a repaint
// costs several times as much as storing a piece, so refreshing per piece would make the window
// the limit of the throughput; at this rate a reader still sees every piece appear at once.
class RefreshThrottle
{
public:
    static constexpr int kIntervalMs = 30;

    // Refresh is called when a scheduled refresh is due; it must call refreshed().
    explicit RefreshThrottle(std::function<void()> Refresh);

    // Asks for a refresh at the bounded rate.
    void schedule();
    // The owner has just refreshed: a pending refresh is dropped and the interval starts anew.
    void refreshed();

private:
    std::function<void()> refresh_;
    QTimer timer_;
    QElapsedTimer since_;
};
