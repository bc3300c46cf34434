#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The two streams of one TCP conversation as a packet analyser reassembles them.
struct FollowedStream
{
    QString node0; // address:port of the side that sent first (the client)
    QString node1;
    QByteArray fromNode0;
    QByteArray fromNode1;
    QByteArray missing; // the analyser's notes on bytes missing from the capture, if any
    QByteArray output;  // the analyser's whole report, for messages
};

// The path of tshark, or empty when it is not installed.
QString TsharkPath();

// Runs tshark on Capture and reassembles TCP stream Index (tshark's own numbering, in the order
// the conversations begin); Error says what went wrong when it returns false.
bool FollowTcpStream(const QString& Capture, int Index, FollowedStream* Out, QString* Error);

// How many packets of Capture match the display filter Filter, with the analyser's checksum
// checks switched on; -1 on failure.
int CountPackets(const QString& Capture, const QString& Filter, QString* Error);

// How many TCP conversations tshark finds in Capture; -1 on failure.
int CountTcpStreams(const QString& Capture, QString* Error);
