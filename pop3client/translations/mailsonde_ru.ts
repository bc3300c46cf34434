<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>DialogueTexts</name>
    <message>
        <source>Подключился</source>
        <translation>Подключился</translation>
    </message>
    <message>
        <source>Не подключился</source>
        <translation>Не подключился</translation>
    </message>
    <message>
        <source>Соединение закрыто</source>
        <translation>Соединение закрыто</translation>
    </message>
    <message>
        <source>Нет соединения: сначала нажмите Connect</source>
        <translation>Нет соединения: сначала нажмите Connect</translation>
    </message>
    <message>
        <source>Остановлено: соединение закрыто</source>
        <translation>Остановлено: соединение закрыто</translation>
    </message>
    <message>
        <source>Нет данных от сервера %1 мс: соединение закрыто</source>
        <translation>Нет данных от сервера %1 мс: соединение закрыто</translation>
    </message>
    <message>
        <source>Ответ идёт дольше %1 мс: соединение закрыто</source>
        <translation>Ответ идёт дольше %1 мс: соединение закрыто</translation>
    </message>
    <message>
        <source>Ответ больше %1 байт: соединение закрыто</source>
        <translation>Ответ больше %1 байт: соединение закрыто</translation>
    </message>
    <message>
        <source>Сервер отказал в STLS: соединение закрыто, больше ничего не отправлено</source>
        <translation>Сервер отказал в STLS: соединение закрыто, больше ничего не отправлено</translation>
    </message>
    <message>
        <source>TLS не установлен: соединение закрыто, больше ничего не отправлено</source>
        <translation>TLS не установлен: соединение закрыто, больше ничего не отправлено</translation>
    </message>
    <message>
        <source>the server sent more than its answer to STLS before the handshake; those bytes could have been put in by anyone on the way, so the session was ended</source>
        <translation>сервер прислал до рукопожатия больше, чем ответ на STLS; эти байты мог вставить кто угодно по пути, поэтому сеанс завершён</translation>
    </message>
    <message>
        <source>Ответ за %1 мс</source>
        <translation>Ответ за %1 мс</translation>
    </message>
    <message>
        <source>Вводите любые команды POP3</source>
        <translation>Вводите любые команды POP3</translation>
    </message>
    <message>
        <source>Например: LIST, RETR 1, TOP 2 5,</source>
        <translation>Например: LIST, RETR 1, TOP 2 5,</translation>
    </message>
    <message>
        <source>--- QUIT - выход ------</source>
        <translation>--- QUIT - выход ------</translation>
    </message>
    <message>
        <source>&lt;&lt;&lt;&lt;&lt;&lt; Команда исполнена &gt;&gt;&gt;&gt;&gt;&gt;</source>
        <translation>&lt;&lt;&lt;&lt;&lt;&lt; Команда исполнена &gt;&gt;&gt;&gt;&gt;&gt;</translation>
    </message>
    <message>
        <source>Time: no byte, wait ended after %1 ms</source>
        <translation>Время: ни одного байта, ожидание закончено через %1 мс</translation>
    </message>
    <message>
        <source>Time: first byte %1 ms, incomplete after %2 ms</source>
        <translation>Время: первый байт %1 мс, не целиком через %2 мс</translation>
    </message>
    <message>
        <source>Time: first byte %1 ms, complete %2 ms</source>
        <translation>Время: первый байт %1 мс, целиком %2 мс</translation>
    </message>
</context>
<context>
    <name>LoginMethodBox</name>
    <message>
        <source>Login method</source>
        <translation>Способ входа</translation>
    </message>
    <message>
        <source>Token:</source>
        <translation>Токен:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Access token</source>
        <translation>Токен доступа</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Host:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Login:</source>
        <translation>Login:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>LogFile</source>
        <translation>LogFile</translation>
    </message>
    <message>
        <source>Команда:</source>
        <translation>Команда:</translation>
    </message>
    <message>
        <source>Послать команду, получить ответ</source>
        <translation>Послать команду, получить ответ</translation>
    </message>
    <message>
        <source>No TLS</source>
        <translation>Без TLS</translation>
    </message>
    <message>
        <source>Implicit TLS (POP3S)</source>
        <translation>Неявный TLS (POP3S)</translation>
    </message>
    <message>
        <source>Accept any certificate</source>
        <translation>Любой сертификат</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Отключить</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>Войти</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Ask the server what it can do</source>
        <translation>Спросить сервер, что он умеет</translation>
    </message>
    <message>
        <source>Times</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Show times</source>
        <translation>Показывать время</translation>
    </message>
    <message>
        <source>After each command: the time to the reply&apos;s first byte and to its end</source>
        <translation>После каждой команды: время до первого байта ответа и до его конца</translation>
    </message>
    <message>
        <source>A character of the password</source>
        <translation>Символ пароля</translation>
    </message>
    <message>
        <source>%1 cannot be written in %2: nothing was sent. Choose another character set in the transcript&apos;s menu</source>
        <translation>%1 нельзя записать в %2: ничего не отправлено. Выберите другую кодировку в меню протокола</translation>
    </message>
</context>
<context>
    <name>TranscriptJob</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>TranscriptView</name>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Save transcript…</source>
        <translation>Сохранить протокол…</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Save transcript</source>
        <translation>Сохранить протокол</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Текстовые файлы (*.txt)</translation>
    </message>
    <message>
        <source>Reading the transcript in %1…</source>
        <translation>Протокол читается в %1…</translation>
    </message>
    <message>
        <source>Saving the transcript to %1…</source>
        <translation>Протокол сохраняется в %1…</translation>
    </message>
    <message>
        <source>The transcript could not be saved to %1: %2.</source>
        <translation>Протокол не удалось сохранить в %1: %2.</translation>
    </message>
</context>
</TS>
