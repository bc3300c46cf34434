#pragma once

#include "RawPeer.h"

#include "LogStore.h"
#include "TColor.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

class TClient;

// Trafficlens as the program starts it (Main, then Log hidden), on the offscreen platform, with the
// error box recording its texts instead of blocking. The destructor ends the program the way it
// ends for real: the terminating flag, the relay's threads stopped, then Log destroyed, then Main.
// With RelayThreads 0 the pairs live on the test's thread, where a test may look into them; with
// more, a test sees them only from outside (the peers, the log, the window).
class RelayFixture
{
public:
    explicit RelayFixture(int RelayThreads = 0);
    ~RelayFixture();
    RelayFixture(const RelayFixture&) = delete;
    RelayFixture& operator=(const RelayFixture&) = delete;

    // Sets the remote texts and presses Listen on a free port; returns the port, or 0 when the
    // listen did not succeed.
    quint16 listen(const QString& RemoteAddr, quint16 RemotePort);
    quint16 listen(const QString& RemoteAddr, const QString& RemotePort);
    // Presses the Listen / Cancel button as a user would.
    void clickListen();
    // Runs the program's end sequence now; the destructor then does nothing more.
    void shutDown();

    int pairCount() const;
    TClient* pair(int Index) const;
    // Waits until the listener holds Count pairs.
    bool waitForPairs(int Count, int TimeoutMs = 10000) const;
    // Waits until the log holds at least Count "Connection Opened" entries.
    bool waitForOpened(int Count = 1) const;

    const LogStore& store() const;
    // The indexes of the entries with Title, in order.
    QList<qsizetype> entriesTitled(const QByteArray& Title) const;
    // Every title in the log, in order, for readable failure messages.
    QList<QByteArray> titles() const;
    // The "From" data of one direction, joined.
    QByteArray joinedData(const QByteArray& Title) const;
    // The size of that data, without joining it.
    qsizetype bytesTitled(const QByteArray& Title) const;

    QStringList errorBoxes;
    quint16 localPort = 0;

private:
    bool ended_ = false;
};
