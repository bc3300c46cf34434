#include "FaultsDialog.h"

#include "UnitQuantities.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <limits>

namespace {

QString timeText(qint64 ms)
{
    if (ms <= 0)
        return QString();
    return ms % 1000 == 0 ? QStringLiteral("%1s").arg(ms / 1000) : QStringLiteral("%1ms").arg(ms);
}

QString sizeText(qint64 bytes)
{
    if (bytes <= 0)
        return QString();
    for (const auto& [shift, unit] : {std::pair{30, 'G'}, std::pair{20, 'M'}, std::pair{10, 'K'}}) {
        if (bytes % (qint64(1) << shift) == 0)
            return QStringLiteral("%1%2").arg(bytes >> shift).arg(QLatin1Char(unit));
    }
    return QString::number(bytes);
}

// An empty box is no fault; otherwise the box must hold a quantity.
bool readTime(const QLineEdit* box, qint64& ms)
{
    const QString text = box->text().trimmed();
    if (text.isEmpty()) {
        ms = 0;
        return true;
    }
    const auto value = UnitQuantities::durationMs(text);
    if (!value || *value > std::numeric_limits<int>::max())
        return false;
    ms = *value;
    return true;
}

bool readSize(const QLineEdit* box, qint64& bytes)
{
    const QString text = box->text().trimmed();
    if (text.isEmpty()) {
        bytes = 0;
        return true;
    }
    const auto value = UnitQuantities::sizeInBytes(text);
    if (!value)
        return false;
    bytes = *value;
    return true;
}

} // namespace

FaultsDialog::FaultsDialog(const FaultSettings& Current, QWidget* Parent)
    : QDialog(Parent), settings_(Current)
{
    setWindowTitle(tr("Faults"));
    auto* form = new QFormLayout;
    const auto box = [this, form](const QString& label, const QString& text, const QString& tip) {
        auto* edit = new QLineEdit(text, this);
        edit->setPlaceholderText(tip);
        form->addRow(label, edit);
        return edit;
    };
    const QString time = tr("none (e.g. 200ms, 2s)");
    const QString rate = tr("none (e.g. 64K, 1M per second)");
    DelayUp = box(tr("&Delay, local to remote:"), timeText(Current.upstream.delayMs), time);
    DelayDown = box(tr("D&elay, remote to local:"), timeText(Current.downstream.delayMs), time);
    RateUp = box(tr("&Rate, local to remote:"), sizeText(Current.upstream.bytesPerSecond), rate);
    RateDown =
        box(tr("R&ate, remote to local:"), sizeText(Current.downstream.bytesPerSecond), rate);
    ResetAfter = box(tr("Reset &after (both ways):"), sizeText(Current.resetAfterBytes),
                     tr("never (e.g. 1000, 64K)"));
    StallLocal = new QCheckBox(tr("Do not read the &local side"), this);
    StallLocal->setChecked(Current.upstream.stall);
    StallRemote = new QCheckBox(tr("Do not read the re&mote side"), this);
    StallRemote->setChecked(Current.downstream.stall);
    form->addRow(tr("Stall:"), StallLocal);
    form->addRow(QString(), StallRemote);
    Problem = new QLabel(this);
    Problem->setWordWrap(true);
    Problem->hide();
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("For new pairs and the pairs open now."), this));
    layout->addLayout(form);
    layout->addWidget(Problem);
    layout->addWidget(buttons);
}

QString FaultsDialog::ReadBoxes()
{
    FaultSettings read;
    if (!readTime(DelayUp, read.upstream.delayMs) || !readTime(DelayDown, read.downstream.delayMs))
        return tr("A delay is a number with ms, s or m, such as 200ms.");
    if (!readSize(RateUp, read.upstream.bytesPerSecond) ||
        !readSize(RateDown, read.downstream.bytesPerSecond))
        return tr("A rate is a number of bytes per second with K, M or G, such as 64K.");
    if (!readSize(ResetAfter, read.resetAfterBytes))
        return tr("Reset after is a number of bytes with K, M or G, such as 1000.");
    read.upstream.stall = StallLocal->isChecked();
    read.downstream.stall = StallRemote->isChecked();
    settings_ = read;
    return QString();
}

void FaultsDialog::accept()
{
    const QString problem = ReadBoxes();
    if (!problem.isEmpty()) {
        Problem->setText(problem);
        Problem->show();
        return;
    }
    QDialog::accept();
}
