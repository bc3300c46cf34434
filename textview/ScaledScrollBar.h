#pragma once

#include <QtGlobal>

class QScrollBar;

// A scroll bar over a range of rows or columns that may be longer than an int can count. Past
// kBarLimit a bar step stands for several rows, and the bar's last value always means the true
// end, so that the newest row of a huge text can still be reached exactly.
class ScaledScrollBar
{
public:
    static constexpr qint64 kBarLimit = qint64(1) << 30;

    explicit ScaledScrollBar(QScrollBar* Bar) : bar_(Bar) {}

    // Shows Value of [0, Maximum] with a page of Page, without emitting the bar's signals.
    void set(qint64 Value, qint64 Maximum, qint64 Page);
    // The position the bar stands for, in [0, Maximum].
    qint64 value(qint64 Maximum) const;

private:
    QScrollBar* bar_;
    qint64 scale_ = 1;
};
