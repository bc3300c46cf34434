#include "ScaledScrollBar.h"

#include <QScrollBar>

#include <algorithm>

void ScaledScrollBar::set(qint64 Value, qint64 Maximum, qint64 Page)
{
    scale_ = Maximum / kBarLimit + 1;
    const QSignalBlocker block(bar_);
    const int barMaximum = int((Maximum + scale_ - 1) / scale_);
    bar_->setRange(0, barMaximum);
    bar_->setPageStep(int(std::max<qint64>(1, Page / scale_)));
    bar_->setSingleStep(1);
    bar_->setValue(Value >= Maximum ? barMaximum : int(Value / scale_));
}

qint64 ScaledScrollBar::value(qint64 Maximum) const
{
    return bar_->value() >= bar_->maximum() ? Maximum : std::min(Maximum, bar_->value() * scale_);
}
