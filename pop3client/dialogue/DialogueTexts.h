#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

// The texts that the dialogue writes into the transcript and the status line.
//
// The words below are written as the program first wrote them, and batch mode and the files it
// writes keep them so, whatever the locale. The window shows them in the user's language: each is
// marked for translation under the context "DialogueTexts", and the dialogue passes every one
// through DialogueHost::wording() before it writes it, which the window's host translates. The
// texts with a number keep their placeholder in the translated form, so that the number is put
// in after the translation. The prefixes and command words stay outside translation: they are
// the transcript's form and what the server reads. The login's notes (the choice of method, the
// refusals, the SASL mechanisms' errors, the meaning of a response code) are marked where they
// are made, under the same context, and reach the host's form through a Wording.
namespace DialogueTexts {

inline QString marked(const char* source)
{
    return QString::fromUtf8(source);
}

// One of the texts below in the language of the translation installed, or as it stands where
// there is none.
inline QString translated(const QString& text)
{
    return QCoreApplication::translate("DialogueTexts", text.toUtf8().constData());
}

// Gives one of the marked texts in the form it is to be written in: a host's wording() for the
// dialogue's helpers, which have no host of their own, or the text as it stands.
using Wording = std::function<QString(const QString&)>;
inline QString asWritten(const QString& text)
{
    return text;
}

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

inline const QString Connected = marked(QT_TRANSLATE_NOOP("DialogueTexts", "Подключился"));
inline const QString NotConnected = marked(QT_TRANSLATE_NOOP("DialogueTexts", "Не подключился"));
inline const QString ConnectionClosed =
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "Соединение закрыто"));
inline const QString NoConnectionYet =
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "Нет соединения: сначала нажмите Connect"));

// The ends of a wait that the user or a bound brought about; each closes the connection.
inline const QString Stopped =
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "Остановлено: соединение закрыто"));
inline const QString ReplyTimedOutFormat =
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "Нет данных от сервера %1 мс: соединение закрыто"));
inline QString replyTimedOut(qint64 ms)
{
    return ReplyTimedOutFormat.arg(ms);
}
inline const QString ReplyTooLongFormat =
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "Ответ идёт дольше %1 мс: соединение закрыто"));
inline QString replyTooLong(qint64 ms)
{
    return ReplyTooLongFormat.arg(ms);
}
inline const QString ReplyTooLargeFormat =
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "Ответ больше %1 байт: соединение закрыто"));
inline QString replyTooLarge(qint64 bytes)
{
    return ReplyTooLargeFormat.arg(bytes);
}
inline const QString StartTlsRefused = marked(QT_TRANSLATE_NOOP(
    "DialogueTexts", "Сервер отказал в STLS: соединение закрыто, больше ничего не отправлено"));
inline const QString TlsFailed = marked(QT_TRANSLATE_NOOP(
    "DialogueTexts", "TLS не установлен: соединение закрыто, больше ничего не отправлено"));
inline const QString BytesBeforeTls = marked(QT_TRANSLATE_NOOP(
    "DialogueTexts",
    "the server sent more than its answer to STLS before the handshake; those bytes "
    "could have been put in by anyone on the way, so the session was ended"));
inline const QString ReplyTimeFormat = marked(QT_TRANSLATE_NOOP("DialogueTexts", "Ответ за %1 мс"));
inline QString replyTime(qint64 ms)
{
    return ReplyTimeFormat.arg(ms);
}

inline const QString HelpLines[] = {
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "Вводите любые команды POP3")),
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "Например: LIST, RETR 1, TOP 2 5,")),
    QStringLiteral("DELE 2, STAT"),
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "--- QUIT - выход ------")),
    QStringLiteral(" "),
};

inline const QString CommandDone =
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "<<<<<< Команда исполнена >>>>>>"));

// The line after a command's end line when times are shown: from sending the command to the
// reply's first byte and to its end, in milliseconds with one decimal, whatever the locale.
inline const QString TimesNoByteFormat =
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "Time: no byte, wait ended after %1 ms"));
inline const QString TimesIncompleteFormat =
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "Time: first byte %1 ms, incomplete after %2 ms"));
inline const QString TimesCompleteFormat =
    marked(QT_TRANSLATE_NOOP("DialogueTexts", "Time: first byte %1 ms, complete %2 ms"));
// Words gives the formats in the language they are to be shown in.
template <typename Words>
QString commandTimes(qint64 firstByteNs, qint64 endNs, bool complete, const Words& words)
{
    const auto ms = [](qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 1); };
    if (firstByteNs < 0)
        return words(TimesNoByteFormat).arg(ms(endNs));
    if (!complete)
        return words(TimesIncompleteFormat).arg(ms(firstByteNs), ms(endNs));
    return words(TimesCompleteFormat).arg(ms(firstByteNs), ms(endNs));
}
inline QString commandTimes(qint64 firstByteNs, qint64 endNs, bool complete)
{
    return commandTimes(firstByteNs, endNs, complete, [](const QString& text) { return text; });
}

} // namespace DialogueTexts
