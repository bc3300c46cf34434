#include "StatusPanels.h"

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
    }
}

QString StatusPanels::PanelText(int Index) const
{
    return panels_.at(Index)->text();
}

void StatusPanels::SetPanelText(int Index, const QString& Text)
{
    panels_.at(Index)->setText(Text);
    emit PanelTextChanged(Index, Text);
}
