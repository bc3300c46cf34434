#include "StatusPanels.h"

#include <QLabel>

StatusPanels::StatusPanels(const QList<PanelSpec>& Panels, QWidget* Parent) : QWidget(Parent)
{
    int left = 0;
    for (const PanelSpec& spec : Panels) {
        auto* panel = new QLabel(spec.Text, this);
        panel->setAlignment(Qt::AlignCenter);
        panel->setTextFormat(Qt::PlainText);
        if (spec.Shape == Bevel::Lowered) {
            panel->setFrameShape(QFrame::Panel);
            panel->setFrameShadow(QFrame::Sunken);
            panel->setLineWidth(1);
        } else {
            panel->setFrameShape(QFrame::NoFrame);
        }
        // The panels sit two pixels inside the bar, leaving room for the bevels.
        panel->setGeometry(left, 2, spec.Width - 2, 17);
        left += spec.Width;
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
