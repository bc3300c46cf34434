#include "ConnectionsWindow.h"

#include "ConnectionsModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

ConnectionsWindow::ConnectionsWindow(std::shared_ptr<PairStates> States, QWidget* Parent)
    : QWidget(Parent, Qt::Window)
{
    setWindowTitle(tr("Connections"));
    model_ = new ConnectionsModel(std::move(States), this);

    Table = new QTableView(this);
    Table->setModel(model_);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->verticalHeader()->hide();
    Table->horizontalHeader()->setStretchLastSection(true);
    // Rows of one height let the view place thousands of them without measuring each.
    Table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Table->setWordWrap(false);
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
    const QFontMetrics metrics = Table->fontMetrics();
    const auto widthOf = [&metrics](const char* Sample) {
        return metrics.horizontalAdvance(QString::fromLatin1(Sample)) + 16;
    };
    Table->setColumnWidth(ConnectionsModel::Number, widthOf("000000"));
    Table->setColumnWidth(ConnectionsModel::Colour, widthOf("Colour"));
    Table->setColumnWidth(ConnectionsModel::Local, widthOf("[::ffff:255.255.255]:65535"));
    Table->setColumnWidth(ConnectionsModel::Remote, widthOf("[::ffff:255.255.255]:65535"));
    Table->setColumnWidth(ConnectionsModel::Tls,
                          widthOf("local TLSv1.3; remote TLSv1.3, verified"));
    Table->setColumnWidth(ConnectionsModel::State, widthOf("half-closed: remote ended"));
    Table->setColumnWidth(ConnectionsModel::ToRemote, widthOf("Bytes to remote"));
    Table->setColumnWidth(ConnectionsModel::ToLocal, widthOf("Bytes to remote"));
    Table->setColumnWidth(ConnectionsModel::Start, widthOf("00:00:00"));
    // The folded row is one sentence across the table; it is always the first row.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (model_->HasFoldedRow() && Table->columnSpan(0, 0) == 1)
            Table->setSpan(0, 0, 1, ConnectionsModel::ColumnCount);
    });

    ShowInLogBtn = new QPushButton(tr("&Show in log"), this);
    FaultsBtn = new QPushButton(tr("&Faults\u2026"), this);
    CloseBtn = new QPushButton(tr("&Close"), this);
    ResetBtn = new QPushButton(tr("&Reset"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ShowInLogBtn);
    buttons->addStretch(1);
    buttons->addWidget(FaultsBtn);
    buttons->addWidget(CloseBtn);
    buttons->addWidget(ResetBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Table);
    layout->addLayout(buttons);
    resize(1280, 360);

    connect(ShowInLogBtn, &QPushButton::clicked, this, &ConnectionsWindow::showSelectedInLog);
    connect(FaultsBtn, &QPushButton::clicked, this, [this] {
        const quint32 pair = SelectedPair();
        if (pair != 0 && ChooseFaults)
            ChooseFaults(pair);
    });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { endSelected(false); });
    connect(ResetBtn, &QPushButton::clicked, this, [this] { endSelected(true); });
    connect(Table, &QTableView::doubleClicked, this, [this] { showSelectedInLog(); });
    connect(Table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ConnectionsWindow::updateButtons);
    connect(model_, &QAbstractItemModel::dataChanged, this, &ConnectionsWindow::updateButtons);

    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, model_, &ConnectionsModel::Refresh);
    updateButtons();
}

void ConnectionsWindow::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    model_->Refresh();
    refresh_->start();
}

void ConnectionsWindow::hideEvent(QHideEvent* Event)
{
    // A hidden table needs no refresh; the records go on being written by the pairs.
    refresh_->stop();
    QWidget::hideEvent(Event);
}

quint32 ConnectionsWindow::SelectedPair() const
{
    const QModelIndex current = Table->selectionModel()->currentIndex();
    return current.isValid() ? model_->PairAt(current.row()) : 0;
}

bool ConnectionsWindow::SelectPair(quint32 Pair)
{
    model_->Refresh();
    const int row = model_->RowOf(Pair);
    if (row < 0)
        return false;
    Table->selectionModel()->setCurrentIndex(
        model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

void ConnectionsWindow::updateButtons()
{
    const QModelIndex current = Table->selectionModel()->currentIndex();
    const quint32 pair = current.isValid() ? model_->PairAt(current.row()) : 0;
    ShowInLogBtn->setEnabled(pair != 0);
    const bool live = pair != 0 && model_->LiveAt(current.row());
    FaultsBtn->setEnabled(live);
    CloseBtn->setEnabled(live);
    ResetBtn->setEnabled(live);
}

void ConnectionsWindow::showSelectedInLog()
{
    const quint32 pair = SelectedPair();
    if (pair != 0 && ShowInLog)
        ShowInLog(pair);
}

void ConnectionsWindow::endSelected(bool Reset)
{
    const quint32 pair = SelectedPair();
    if (pair != 0 && EndPair)
        EndPair(pair, Reset);
}
