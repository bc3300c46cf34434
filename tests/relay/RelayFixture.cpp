#include "RelayFixture.h"

#include "ErrorBox.h"
#include "ProgramObjects.h"
#include "TClient.h"
#include "TLog.h"
#include "TMain.h"
#include "TWSocketServer.h"

#include <QMenu>

#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <cstring>

RelayFixture::RelayFixture(int RelayThreads)
{
    ApplicationTerminating = false;
    SetErrorBoxFunction([this](const QString& message) { errorBoxes.append(message); });
    Main = new TMain(nullptr, RelayThreads);
    Log = new TLog;
    Main->AttachLog(Log);
    Main->show();
}

RelayFixture::~RelayFixture()
{
    shutDown();
    SetErrorBoxFunction({});
}

void RelayFixture::shutDown()
{
    if (ended_)
        return;
    ended_ = true;
    DestroyProgramObjects();
    ApplicationTerminating = false;
}

void RelayFixture::clickListen()
{
    Main->ListenBtn->click();
}

quint16 RelayFixture::listen(const QString& RemoteAddr, quint16 RemotePort)
{
    return listen(RemoteAddr, QString::number(RemotePort));
}

quint16 RelayFixture::listen(const QString& RemoteAddr, const QString& RemotePort)
{
    Main->RemoteAddr->setText(RemoteAddr);
    Main->RemotePort->setText(RemotePort);
    // A port found free can be taken by someone else before the listen; another one is tried then.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const quint16 port = freePort();
        Main->LocalPoort->setText(QString::number(port));
        const qsizetype boxes = errorBoxes.size();
        clickListen();
        if (Main->ListenTag() == 1) {
            localPort = port;
            return port;
        }
        // The system's text of a taken port is the same in every language of the window.
        const QString taken = QString::fromLocal8Bit(std::strerror(EADDRINUSE));
        if (errorBoxes.size() == boxes || !errorBoxes.last().contains(taken))
            return 0;
        errorBoxes.removeLast();
    }
    return 0;
}

int RelayFixture::pairCount() const
{
    return WSocketServer ? WSocketServer->ClientCount() : 0;
}

TClient* RelayFixture::pair(int Index) const
{
    return qobject_cast<TClient*>(WSocketServer->Client(Index));
}

bool RelayFixture::waitForPairs(int Count, int TimeoutMs) const
{
    return waitFor([&] { return pairCount() == Count; }, TimeoutMs);
}

bool RelayFixture::waitForOpened(int Count) const
{
    return waitFor([&] { return entriesTitled("Connection Opened").size() >= Count; });
}

const LogStore& RelayFixture::store() const
{
    return Log->Store();
}

QList<qsizetype> RelayFixture::entriesTitled(const QByteArray& Title) const
{
    QList<qsizetype> found;
    const LogStore& s = store();
    for (qsizetype i = 0; i < s.entryCount(); ++i)
        if (s.entry(i).title == Title)
            found.append(i);
    return found;
}

QList<QByteArray> RelayFixture::titles() const
{
    QList<QByteArray> all;
    const LogStore& s = store();
    for (qsizetype i = 0; i < s.entryCount(); ++i)
        all.append(s.entry(i).title);
    return all;
}

QByteArray RelayFixture::joinedData(const QByteArray& Title) const
{
    QByteArray joined;
    const LogStore& s = store();
    for (qsizetype i = 0; i < s.entryCount(); ++i) {
        if (s.entry(i).title == Title) {
            const QByteArrayView data = s.entryData(i);
            joined.append(data.data(), data.size());
        }
    }
    return joined;
}

qsizetype RelayFixture::bytesTitled(const QByteArray& Title) const
{
    qsizetype bytes = 0;
    const LogStore& s = store();
    for (qsizetype i = 0; i < s.entryCount(); ++i)
        if (s.entryTitle(i) == Title)
            bytes += s.entryData(i).size();
    return bytes;
}
