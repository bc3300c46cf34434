<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>ApplicationError</name>
    <message>
        <source>no answer within the connect time-out</source>
        <translation>нет ответа за время ожидания подключения</translation>
    </message>
    <message>
        <source>not a valid host name</source>
        <translation>недопустимое имя хоста</translation>
    </message>
    <message>
        <source>the name has no IPv4 or IPv6 address</source>
        <translation>у имени нет адреса IPv4 или IPv6</translation>
    </message>
    <message>
        <source>%1 (error %2) in %3</source>
        <translation>%1 (ошибка %2) в %3</translation>
    </message>
    <message>
        <source>No address to connect to was given: the host is empty</source>
        <translation>Не задан адрес для подключения: поле хоста пусто</translation>
    </message>
    <message>
        <source>The %1 cannot change while the socket is active</source>
        <translation>Значение %1 нельзя менять, пока сокет активен</translation>
    </message>
    <message>
        <source>This socket can only be opened as a blocking client</source>
        <translation>Этот сокет открывается только как блокирующий клиент</translation>
    </message>
    <message>
        <source>The host name &quot;%1&quot; could not be resolved: %2 (resolver error %3) in %4</source>
        <translation>Имя хоста «%1» не удалось разрешить: %2 (ошибка резолвера %3) в %4</translation>
    </message>
    <message>
        <source>%1 (error %2) in %3; every address was tried: %4</source>
        <translation>%1 (ошибка %2) в %3; опробованы все адреса: %4</translation>
    </message>
    <message>
        <source>Stopped: the wait was ended on request</source>
        <translation>Остановлено: ожидание прервано по запросу</translation>
    </message>
    <message>
        <source>%1 in %2</source>
        <translation>%1 в %2</translation>
    </message>
    <message>
        <source>%1 (TLS error %2) in %3</source>
        <translation>%1 (ошибка TLS %2) в %3</translation>
    </message>
    <message>
        <source>The server took only %1 of %2 bytes in time (error %3) in %4</source>
        <translation>Сервер вовремя принял только %1 из %2 байт (ошибка %3) в %4</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was refused: %1 (verify error %2) in %3</source>
        <translation>Сертификат сервера отвергнут: %1 (ошибка проверки %2) в %3</translation>
    </message>
    <message>
        <source>TLS is already active on this connection</source>
        <translation>TLS на этом соединении уже включён</translation>
    </message>
    <message>
        <source>The TLS handshake did not finish within the time-out</source>
        <translation>Рукопожатие TLS не завершилось за время ожидания</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a port to connect to: a port is a number from 1 to 65535</source>
        <translation>«%1» — не порт для подключения: порт — это число от 1 до 65535</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>«%1» — недопустимое целое число</translation>
    </message>
    <message>
        <source>%1 is not a port number: a port is a number from 0 to 65535</source>
        <translation>%1 — не номер порта: порт — это число от 0 до 65535</translation>
    </message>
</context>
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
    <message>
        <source>Out of memory: the connection was closed</source>
        <translation>Не хватило памяти: соединение закрыто</translation>
    </message>
    <message>
        <source>The %1 box holds a line break inside its text: nothing was sent. Put one line in the box</source>
        <translation>В поле «%1» внутри текста есть перевод строки: ничего не отправлено. Оставьте в поле одну строку</translation>
    </message>
    <message>
        <source>auto found no login method to use: the server answered no capability list, its greeting has no APOP timestamp, and the password goes in clear only over TLS with a verified certificate</source>
        <translation>auto не нашёл способа входа: сервер не ответил списком возможностей, в его приветствии нет метки времени APOP, а пароль открытым текстом уходит только по TLS с проверенным сертификатом</translation>
    </message>
    <message>
        <source>auto found no login method that the server offers</source>
        <translation>auto не нашёл способа входа, который предлагает сервер</translation>
    </message>
    <message>
        <source>auto found no login method to use without TLS: the server offers neither SCRAM-SHA-256, CRAM-MD5 nor APOP, and the password goes in clear only over TLS with a verified certificate</source>
        <translation>auto не нашёл способа входа без TLS: сервер не предлагает ни SCRAM-SHA-256, ни CRAM-MD5, ни APOP, а пароль открытым текстом уходит только по TLS с проверенным сертификатом</translation>
    </message>
    <message>
        <source>apop cannot be used: the server&apos;s greeting holds no timestamp to make the digest of</source>
        <translation>apop не годится: в приветствии сервера нет метки времени, из которой делается дайджест</translation>
    </message>
    <message>
        <source>%1 sends the access token only over TLS with a verified certificate, or to this machine itself: choose TLS, or clear &quot;Accept any certificate&quot;</source>
        <translation>%1 отправляет токен доступа только по TLS с проверенным сертификатом или на эту же машину: выберите TLS или снимите флажок «Любой сертификат»</translation>
    </message>
    <message>
        <source>the server refused the login by %1; no other method is tried</source>
        <translation>сервер отказал во входе через %1; другие способы не пробуются</translation>
    </message>
    <message>
        <source>%1: nothing was sent</source>
        <translation>%1: ничего не отправлено</translation>
    </message>
    <message>
        <source>auto chose %1</source>
        <translation>auto выбрал %1</translation>
    </message>
    <message>
        <source>%1 ended: %2</source>
        <translation>%1 прерван: %2</translation>
    </message>
    <message>
        <source>%1: the connection was closed</source>
        <translation>%1: соединение закрыто</translation>
    </message>
    <message>
        <source>the server&apos;s challenge is larger than %1 ever needs</source>
        <translation>запрос сервера больше, чем когда-либо нужно для %1</translation>
    </message>
    <message>
        <source>the server&apos;s challenge is not base64</source>
        <translation>запрос сервера не в base64</translation>
    </message>
    <message>
        <source>the server sent more challenges than %1 has steps</source>
        <translation>сервер прислал больше запросов, чем шагов у %1</translation>
    </message>
    <message>
        <source>a passing problem on the server&apos;s side; the same login may succeed later</source>
        <translation>временная неполадка на стороне сервера; тот же вход может удаться позже</translation>
    </message>
    <message>
        <source>a lasting problem on the server&apos;s side; trying again will not help until the server is put right</source>
        <translation>постоянная неполадка на стороне сервера; повтор не поможет, пока сервер не исправят</translation>
    </message>
    <message>
        <source>the server refused the credentials themselves: the login, password or token is wrong or not allowed to log in</source>
        <translation>сервер отверг сами учётные данные: логин, пароль или токен неверны либо им вход запрещён</translation>
    </message>
    <message>
        <source>the mailbox is in use by another session, which holds its lock</source>
        <translation>почтовый ящик занят другим сеансом, который держит его блокировку</translation>
    </message>
    <message>
        <source>the server allows a login only every %1 seconds</source>
        <translation>сервер разрешает вход не чаще раза в %1 с</translation>
    </message>
    <message>
        <source>the server allows a login only at intervals; wait before the next one</source>
        <translation>сервер разрешает вход только с перерывами; подождите перед следующим</translation>
    </message>
    <message>
        <source>the mailbox needs UTF-8 mode: send the UTF8 command before logging in</source>
        <translation>ящику нужен режим UTF-8: пошлите команду UTF8 перед входом</translation>
    </message>
    <message>
        <source>the server sent a challenge that %1 has no answer for</source>
        <translation>сервер прислал запрос, на который у %1 нет ответа</translation>
    </message>
    <message>
        <source>the server asks for a SCRAM extension Mailsonde lacks</source>
        <translation>сервер просит расширение SCRAM, которого у Mailsonde нет</translation>
    </message>
    <message>
        <source>the server&apos;s first SCRAM message lacks its nonce, salt or round count</source>
        <translation>в первом сообщении SCRAM от сервера нет nonce, соли или числа раундов</translation>
    </message>
    <message>
        <source>the server&apos;s SCRAM nonce does not extend the client&apos;s</source>
        <translation>nonce SCRAM от сервера не продолжает nonce клиента</translation>
    </message>
    <message>
        <source>the server asks for %1 SCRAM rounds; Mailsonde takes 1 to %2</source>
        <translation>сервер просит %1 раундов SCRAM; Mailsonde принимает от 1 до %2</translation>
    </message>
    <message>
        <source>the server&apos;s SCRAM salt is not base64</source>
        <translation>соль SCRAM от сервера не в base64</translation>
    </message>
    <message>
        <source>the server ended SCRAM with the error &quot;%1&quot;</source>
        <translation>сервер завершил SCRAM с ошибкой «%1»</translation>
    </message>
    <message>
        <source>the server&apos;s SCRAM signature is wrong: it does not know the password&apos;s key, so it may not be the server it claims to be</source>
        <translation>подпись SCRAM от сервера неверна: он не знает ключа пароля и, возможно, не тот сервер, за который себя выдаёт</translation>
    </message>
    <message>
        <source>the server accepted the SCRAM login without proving with its signature that it knows the password&apos;s key</source>
        <translation>сервер принял вход SCRAM, не доказав подписью, что знает ключ пароля</translation>
    </message>
</context>
<context>
    <name>FormLayout</name>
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
        <translation>Сразу TLS (POP3S)</translation>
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
</context>
<context>
    <name>FormRequests</name>
    <message>
        <source>A character of the password</source>
        <translation>Символ пароля</translation>
    </message>
    <message>
        <source>%1 cannot be written in %2: nothing was sent. Choose another character set in the transcript&apos;s menu</source>
        <translation>%1 нельзя записать в %2: ничего не отправлено. Выберите другую кодировку в меню протокола</translation>
    </message>
    <message>
        <source>login</source>
        <translation>логин</translation>
    </message>
    <message>
        <source>password</source>
        <translation>пароль</translation>
    </message>
    <message>
        <source>command</source>
        <translation>команда</translation>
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
