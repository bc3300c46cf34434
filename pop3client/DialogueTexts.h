#pragma once

#include <QString>

// The texts that the dialogue writes into the transcript and the status line.
namespace DialogueTexts {

inline const QString ServerPrefix = QStringLiteral("Serv: ");
inline const QString LoginPrefix = QStringLiteral("Cli :");
inline const QString CommandPrefix = QStringLiteral("Cli: ");
inline const QString UserCommand = QStringLiteral("user ");
inline const QString PassCommand = QStringLiteral("pass ");

inline const QString Connected = QStringLiteral("Подключился");
inline const QString NotConnected = QStringLiteral("Не подключился");
inline const QString ConnectionClosed = QStringLiteral("Соединение закрыто");
inline const QString NoConnectionYet = QStringLiteral("Нет соединения: сначала нажмите Connect");

inline const QString HelpLines[] = {
    QStringLiteral("Вводите любые команды POP3"),
    QStringLiteral("Например: LIST, RETR 1, TOP 2 5,"),
    QStringLiteral("DELE 2, STAT"),
    QStringLiteral("--- QUIT - выход ------"),
    QStringLiteral(" "),
};

inline const QString CommandDone = QStringLiteral("<<<<<< Команда исполнена >>>>>>");

} // namespace DialogueTexts
