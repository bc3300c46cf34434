#pragma once

#include "FaultSettings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

// The Faults dialog: the delay and the rate of each direction, the reset after a number of
// bytes and the stall of each side, in the units of the command line (an empty box is no
// fault). OK is refused, with the reason under the boxes, while a box holds something that is
// not a time or a size; the dialog gives the settings and never applies them itself, so that the
// main window can give them to every pair and a window for one pair to that pair alone.
class FaultsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FaultsDialog(const FaultSettings& Current, QWidget* Parent = nullptr);

    // The settings the boxes hold; valid once the dialog was accepted.
    FaultSettings Settings() const { return settings_; }

    QLineEdit* DelayUp = nullptr;
    QLineEdit* DelayDown = nullptr;
    QLineEdit* RateUp = nullptr;
    QLineEdit* RateDown = nullptr;
    QLineEdit* ResetAfter = nullptr;
    QCheckBox* StallLocal = nullptr;
    QCheckBox* StallRemote = nullptr;
    QLabel* Problem = nullptr;

    // Reads the boxes into Settings; the reason for the user when one cannot be read.
    QString ReadBoxes();

    void accept() override;

private:
    FaultSettings settings_;
};
