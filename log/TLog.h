#pragma once

#include "TColor.h"

#include <QByteArray>
#include <QWidget>

class QAction;
class QMenu;
class LogStore;
class LogView;
class TWSocketServer;

// The log window: every event of the relay becomes one entry, a title line that begins with the
// local date and time, followed by the data as text or as a hex dump, in the colour of its pair.
//
// Callers set EntryColor and EntryTitle, then call AddEntry. AddEntry throws when the entry cannot
// be stored; the view is then left as it was before the call.
class TLog : public QWidget
{
    Q_OBJECT

public:
    // Server is the relay's listener whose connections "&LineMode" switches; it may be null.
    explicit TLog(TWSocketServer* Server = nullptr, QWidget* Parent = nullptr);
    ~TLog() override;

    TColor EntryColor = 0;
    QByteArray EntryTitle;
    void AddEntry(const QByteArray& Data);

    void SetServer(TWSocketServer* Server) { server_ = Server; }

    // The entries as stored, for readers other than the view.
    const LogStore& Store() const;

    LogView* LogWnd = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Clear1 = nullptr;
    QAction* Refresh1 = nullptr;
    QAction* LineMode1 = nullptr;
    QAction* Debugstring1 = nullptr;
    QAction* Wordwrap1 = nullptr;

    void FormCreate();
    void Copy1Click();
    void Clear1Click();
    void Refresh1Click();
    void LineMode1Click();
    void Debugstring1Click();
    void Wordwrap1Click();

private:
    TWSocketServer* server_ = nullptr;
};
