#include "StatusPanels.h"

#include <QEvent>
#include <QLabel>

StatusPanels::StatusPanels(const QList<PanelLayout>& Panels, QWidget* Parent) : QWidget(Parent)
{
    int left = 0;
    for (const PanelLayout& panelLayout : Panels) {
        auto* panel = new QLabel(panelLayout.Text, this);
        panel->setAlignment(Qt::AlignCenter);
        panel->setTextFormat(Qt::PlainText);
        if (panelLayout.Shape == Bevel::Lowered) {
            panel->setFrameShape(QFrame::Panel);
            panel->setFrameShadow(QFrame::Sunken);
            panel->setLineWidth(1);
        } else {
            panel->setFrameShape(QFrame::NoFrame);
        }
        // The panels sit two pixels inside the bar, leaving room for the bevels.
        panel->setGeometry(left, 2, panelLayout.Width - 2, 17);
        left += panelLayout.Width;
        panels_.append(panel);
        texts_.append(panelLayout.Text);
        fit(int(panels_.size()) - 1);
    }
}

QString StatusPanels::PanelText(int Index) const
{
    return texts_.at(Index);
}

void StatusPanels::SetPanelText(int Index, const QString& Text)
{
    texts_[Index] = Text;
    fit(Index);
    emit PanelTextChanged(Index, Text);
}

void StatusPanels::fit(int Index)
{
    QLabel* panel = panels_.at(Index);
    const QString& text = texts_.at(Index);
    const int room = panel->contentsRect().width();
    const QFontMetrics metrics(panel->font());
    if (metrics.horizontalAdvance(text) <= room) {
        panel->setText(text);
        panel->setToolTip(QString());
        return;
    }
    panel->setText(metrics.elidedText(text, Qt::ElideRight, room));
    panel->setToolTip(text);
}

void StatusPanels::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    // Another font measures the texts anew.
    if (Event->type() == QEvent::FontChange) {
        for (int i = 0; i < panels_.size(); ++i)
            fit(i);
    }
}
