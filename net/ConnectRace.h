#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class DescriptorWatch;
class QTimer;

// Connects to the first of several addresses of one host that answers, without blocking, on the
// thread of its owner (a TWSocket, on the pair's relay thread).
//
// The order and the pace are those of Happy Eyeballs: the addresses are tried with the families
// interleaved, IPv6 first (Interleaved); each attempt has a head start of kHeadStart before the
// next one begins, the next one begins at once when an attempt fails, and the race ends at
// kBound after it began, whatever is still running. The first connection made wins: every other
// attempt is closed at once (their peers see the connection dropped) and the winner's descriptor
// is handed over. When every attempt fails, the outcome names each address with its reason, so
// that the log says what was tried.
//
// Every outcome is reported from the event loop, never inside start, and nothing is reported
// after cancel or the destruction of the race, which close every attempt. Trying the addresses
// one after the other with a time-out each was rejected: a dead first address would hold up a
// working second one for the whole time-out, which is what made names with an unreachable IPv6
// address look broken.
class ConnectRace : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kHeadStart{250};
    static constexpr std::chrono::milliseconds kBound{30000};

    struct Attempt
    {
        QHostAddress Address;
        int Error = 0; // 0 while running or never started
        QString Reason;
    };
    // The connected descriptor and the address it reached.
    using Won = std::function<void(int Fd, const QHostAddress& Address)>;
    // Every address with what became of it; Error is the first address's error.
    using Lost = std::function<void(int Error, const QList<Attempt>& Attempts)>;

    explicit ConnectRace(QObject* Owner);
    ~ConnectRace() override;

    // Starts the race over Candidates (in the order given; see Interleaved) to Port. KeepAlive
    // switches TCP keep-alive on for every attempt. A race under way is cancelled first.
    void start(const QList<QHostAddress>& Candidates, quint16 Port, bool KeepAlive, Won OnWon,
               Lost OnLost);
    void cancel();
    bool running() const { return running_; }
    // The bound of the whole race, kBound unless set otherwise; for the next start.
    void setBound(std::chrono::milliseconds Bound);

    // The order of RFC 8305: the families interleaved, IPv6 first whenever there is an IPv6
    // address, each family in the order given; duplicates are dropped, and an IPv4-mapped
    // address counts as the IPv4 address it stands for.
    static QList<QHostAddress> Interleaved(const QList<QHostAddress>& Addresses);

    // "Connection refused" for one address; "[::1]:80: Connection refused; 127.0.0.1:80:
    // Connection refused" for several.
    static QString Describe(const QList<Attempt>& Attempts, quint16 Port);

private:
    struct Running
    {
        int index = -1;
        int fd = -1;
        std::unique_ptr<DescriptorWatch> watch;
    };

    void startNext();
    void attemptDone(int index);
    void fail(int index, int error);
    void finishIfLost();
    void timedOut();
    void closeAll();
    void win(int index, int fd);

    QList<Attempt> attempts_;
    std::vector<Running> attempting_;
    int next_ = 0;
    quint16 port_ = 0;
    bool keepAlive_ = true;
    bool running_ = false;
    // Counts races, so that an outcome queued for one race is dropped by the next.
    quint64 race_ = 0;
    Won won_;
    Lost lost_;
    QTimer* headStart_;
    QTimer* bound_;
};
