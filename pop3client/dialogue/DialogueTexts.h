#pragma once

#include <QString>

// The texts that the dialogue writes into the transcript and the status line.
namespace DialogueTexts {

inline const QString ServerPrefix = QStringLiteral("Serv: ");
inline const QString LoginPrefix = QStringLiteral("Cli :");
inline const QString CommandPrefix = QStringLiteral("Cli: ");
inline const QString UserCommand = QStringLiteral("user ");
inline const QString PassCommand = QStringLiteral("pass ");
inline const QString StartTlsCommand = QStringLiteral("STLS");
inline const QString CapaCommand = QStringLiteral("CAPA");
inline const QString ApopCommand = QStringLiteral("APOP ");
inline const QString AuthCommand = QStringLiteral("AUTH ");
// Heads the transcript lines that tell which login method runs, or why none does.
inline const QString LoginNotePrefix = QStringLiteral("Login: ");
inline const QString QuitCommand = QStringLiteral("QUIT");
// Heads the transcript line that tells how TLS was set up, or why it failed.
inline const QString TlsPrefix = QStringLiteral("TLS: ");

inline const QString Connected = QStringLiteral("Подключился");
inline const QString NotConnected = QStringLiteral("Не подключился");
inline const QString ConnectionClosed = QStringLiteral("Соединение закрыто");
inline const QString NoConnectionYet = QStringLiteral("Нет соединения: сначала нажмите Connect");

// The ends of a wait that the user or a bound brought about; each closes the connection.
inline const QString Stopped = QStringLiteral("Остановлено: соединение закрыто");
inline QString replyTimedOut(qint64 ms)
{
    return QStringLiteral("Нет данных от сервера %1 мс: соединение закрыто").arg(ms);
}
inline QString replyTooLong(qint64 ms)
{
    return QStringLiteral("Ответ идёт дольше %1 мс: соединение закрыто").arg(ms);
}
inline QString replyTooLarge(qint64 bytes)
{
    return QStringLiteral("Ответ больше %1 байт: соединение закрыто").arg(bytes);
}
inline const QString StartTlsRefused =
    QStringLiteral("Сервер отказал в STLS: соединение закрыто, больше ничего не отправлено");
inline const QString TlsFailed =
    QStringLiteral("TLS не установлен: соединение закрыто, больше ничего не отправлено");
inline const QString BytesBeforeTls =
    QStringLiteral("the server sent more than its answer to STLS before the handshake; those bytes "
                   "could have been put in by anyone on the way, so the session was ended");
inline QString replyTime(qint64 ms)
{
    return QStringLiteral("Ответ за %1 мс").arg(ms);
}

inline const QString HelpLines[] = {
    QStringLiteral("Вводите любые команды POP3"),
    QStringLiteral("Например: LIST, RETR 1, TOP 2 5,"),
    QStringLiteral("DELE 2, STAT"),
    QStringLiteral("--- QUIT - выход ------"),
    QStringLiteral(" "),
};

inline const QString CommandDone = QStringLiteral("<<<<<< Команда исполнена >>>>>>");

// The line after a command's end line when times are shown: from sending the command to the
// reply's first byte and to its end, in milliseconds with one decimal, whatever the locale.
inline QString commandTimes(qint64 firstByteNs, qint64 endNs, bool complete)
{
    const auto ms = [](qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 1); };
    if (firstByteNs < 0)
        return QStringLiteral("Time: no byte, wait ended after %1 ms").arg(ms(endNs));
    if (!complete)
        return QStringLiteral("Time: first byte %1 ms, incomplete after %2 ms")
            .arg(ms(firstByteNs), ms(endNs));
    return QStringLiteral("Time: first byte %1 ms, complete %2 ms").arg(ms(firstByteNs), ms(endNs));
}

} // namespace DialogueTexts
