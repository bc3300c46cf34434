#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;

// The main window's status bar: a row of fixed-width panels with centred text, each either flat
// or drawn with a lowered bevel. It is a plain row of labels rather than a QStatusBar, because a
// QStatusBar lays out its widgets by stretch and adds a size grip and margins of its own, while
// this window needs the panels at exact pixel widths from the left edge.
//
// A text wider than its panel (an IPv6 address in the From panel) is shown cut with an ellipsis,
// and the panel's tooltip then holds it whole; PanelText always gives the whole text. Widening
// the panel was rejected: the bar's layout is fixed, and the other panels would move.
class StatusPanels : public QWidget
{
    Q_OBJECT

public:
    enum class Bevel
    {
        None,
        Lowered
    };
    struct PanelLayout
    {
        QString Text;
        int Width;
        Bevel Shape;
    };

    StatusPanels(const QList<PanelLayout>& Panels, QWidget* Parent = nullptr);

    int PanelCount() const { return panels_.size(); }
    QString PanelText(int Index) const;
    void SetPanelText(int Index, const QString& Text);
    QLabel* Panel(int Index) const { return panels_.at(Index); }

signals:
    void PanelTextChanged(int Index, const QString& Text);

protected:
    void changeEvent(QEvent* Event) override;

private:
    void fit(int Index);

    QList<QLabel*> panels_;
    QStringList texts_;
};
