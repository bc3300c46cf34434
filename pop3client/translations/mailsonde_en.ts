<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ApplicationError</name>
    <message>
        <source>no answer within the connect time-out</source>
        <translation>no answer within the connect time-out</translation>
    </message>
    <message>
        <source>not a valid host name</source>
        <translation>not a valid host name</translation>
    </message>
    <message>
        <source>the name has no IPv4 or IPv6 address</source>
        <translation>the name has no IPv4 or IPv6 address</translation>
    </message>
    <message>
        <source>%1 (error %2) in %3</source>
        <translation>%1 (error %2) in %3</translation>
    </message>
    <message>
        <source>No address to connect to was given: the host is empty</source>
        <translation>No address to connect to was given: the host is empty</translation>
    </message>
    <message>
        <source>The %1 cannot change while the socket is active</source>
        <translation>The %1 cannot change while the socket is active</translation>
    </message>
    <message>
        <source>This socket can only be opened as a blocking client</source>
        <translation>This socket can only be opened as a blocking client</translation>
    </message>
    <message>
        <source>The host name &quot;%1&quot; could not be resolved: %2 (resolver error %3) in %4</source>
        <translation>The host name &quot;%1&quot; could not be resolved: %2 (resolver error %3) in %4</translation>
    </message>
    <message>
        <source>%1 (error %2) in %3; every address was tried: %4</source>
        <translation>%1 (error %2) in %3; every address was tried: %4</translation>
    </message>
    <message>
        <source>Stopped: the wait was ended on request</source>
        <translation>Stopped: the wait was ended on request</translation>
    </message>
    <message>
        <source>%1 in %2</source>
        <translation>%1 in %2</translation>
    </message>
    <message>
        <source>%1 (TLS error %2) in %3</source>
        <translation>%1 (TLS error %2) in %3</translation>
    </message>
    <message>
        <source>The server took only %1 of %2 bytes in time (error %3) in %4</source>
        <translation>The server took only %1 of %2 bytes in time (error %3) in %4</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was refused: %1 (verify error %2) in %3</source>
        <translation>The server&apos;s certificate was refused: %1 (verify error %2) in %3</translation>
    </message>
    <message>
        <source>TLS is already active on this connection</source>
        <translation>TLS is already active on this connection</translation>
    </message>
    <message>
        <source>The TLS handshake did not finish within the time-out</source>
        <translation>The TLS handshake did not finish within the time-out</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a port to connect to: a port is a number from 1 to 65535</source>
        <translation>&apos;%1&apos; is not a port to connect to: a port is a number from 1 to 65535</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; is not a valid integer value</translation>
    </message>
    <message>
        <source>%1 is not a port number: a port is a number from 0 to 65535</source>
        <translation>%1 is not a port number: a port is a number from 0 to 65535</translation>
    </message>
</context>
<context>
    <name>DialogueTexts</name>
    <message>
        <source>Подключился</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Не подключился</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Соединение закрыто</source>
        <translation>Connection closed</translation>
    </message>
    <message>
        <source>Нет соединения: сначала нажмите Connect</source>
        <translation>No connection: press Connect first</translation>
    </message>
    <message>
        <source>Остановлено: соединение закрыто</source>
        <translation>Stopped: connection closed</translation>
    </message>
    <message>
        <source>Нет данных от сервера %1 мс: соединение закрыто</source>
        <translation>No data from the server for %1 ms: connection closed</translation>
    </message>
    <message>
        <source>Ответ идёт дольше %1 мс: соединение закрыто</source>
        <translation>Reply takes longer than %1 ms: connection closed</translation>
    </message>
    <message>
        <source>Ответ больше %1 байт: соединение закрыто</source>
        <translation>Reply larger than %1 bytes: connection closed</translation>
    </message>
    <message>
        <source>Сервер отказал в STLS: соединение закрыто, больше ничего не отправлено</source>
        <translation>The server refused STLS: connection closed, nothing more was sent</translation>
    </message>
    <message>
        <source>TLS не установлен: соединение закрыто, больше ничего не отправлено</source>
        <translation>TLS not established: connection closed, nothing more was sent</translation>
    </message>
    <message>
        <source>the server sent more than its answer to STLS before the handshake; those bytes could have been put in by anyone on the way, so the session was ended</source>
        <translation>the server sent more than its answer to STLS before the handshake; those bytes could have been put in by anyone on the way, so the session was ended</translation>
    </message>
    <message>
        <source>Ответ за %1 мс</source>
        <translation>Reply in %1 ms</translation>
    </message>
    <message>
        <source>Вводите любые команды POP3</source>
        <translation>Type any POP3 commands</translation>
    </message>
    <message>
        <source>Например: LIST, RETR 1, TOP 2 5,</source>
        <translation>For example: LIST, RETR 1, TOP 2 5,</translation>
    </message>
    <message>
        <source>--- QUIT - выход ------</source>
        <translation>--- QUIT - exit ------</translation>
    </message>
    <message>
        <source>&lt;&lt;&lt;&lt;&lt;&lt; Команда исполнена &gt;&gt;&gt;&gt;&gt;&gt;</source>
        <translation>&lt;&lt;&lt;&lt;&lt;&lt; Command completed &gt;&gt;&gt;&gt;&gt;&gt;</translation>
    </message>
    <message>
        <source>Time: no byte, wait ended after %1 ms</source>
        <translation>Time: no byte, wait ended after %1 ms</translation>
    </message>
    <message>
        <source>Time: first byte %1 ms, incomplete after %2 ms</source>
        <translation>Time: first byte %1 ms, incomplete after %2 ms</translation>
    </message>
    <message>
        <source>Time: first byte %1 ms, complete %2 ms</source>
        <translation>Time: first byte %1 ms, complete %2 ms</translation>
    </message>
    <message>
        <source>Out of memory: the connection was closed</source>
        <translation>Out of memory: the connection was closed</translation>
    </message>
    <message>
        <source>The %1 box holds a line break inside its text: nothing was sent. Put one line in the box</source>
        <translation>The %1 box holds a line break inside its text: nothing was sent. Put one line in the box</translation>
    </message>
    <message>
        <source>auto found no login method to use: the server answered no capability list, its greeting has no APOP timestamp, and the password goes in clear only over TLS with a verified certificate</source>
        <translation>auto found no login method to use: the server answered no capability list, its greeting has no APOP timestamp, and the password goes in clear only over TLS with a verified certificate</translation>
    </message>
    <message>
        <source>auto found no login method that the server offers</source>
        <translation>auto found no login method that the server offers</translation>
    </message>
    <message>
        <source>auto found no login method to use without TLS: the server offers neither SCRAM-SHA-256, CRAM-MD5 nor APOP, and the password goes in clear only over TLS with a verified certificate</source>
        <translation>auto found no login method to use without TLS: the server offers neither SCRAM-SHA-256, CRAM-MD5 nor APOP, and the password goes in clear only over TLS with a verified certificate</translation>
    </message>
    <message>
        <source>apop cannot be used: the server&apos;s greeting holds no timestamp to make the digest of</source>
        <translation>apop cannot be used: the server&apos;s greeting holds no timestamp to make the digest of</translation>
    </message>
    <message>
        <source>%1 sends the access token only over TLS with a verified certificate, or to this machine itself: choose TLS, or clear &quot;Accept any certificate&quot;</source>
        <translation>%1 sends the access token only over TLS with a verified certificate, or to this machine itself: choose TLS, or clear &quot;Accept any certificate&quot;</translation>
    </message>
    <message>
        <source>the server refused the login by %1; no other method is tried</source>
        <translation>the server refused the login by %1; no other method is tried</translation>
    </message>
    <message>
        <source>%1: nothing was sent</source>
        <translation>%1: nothing was sent</translation>
    </message>
    <message>
        <source>auto chose %1</source>
        <translation>auto chose %1</translation>
    </message>
    <message>
        <source>%1 ended: %2</source>
        <translation>%1 ended: %2</translation>
    </message>
    <message>
        <source>%1: the connection was closed</source>
        <translation>%1: the connection was closed</translation>
    </message>
    <message>
        <source>the server&apos;s challenge is larger than %1 ever needs</source>
        <translation>the server&apos;s challenge is larger than %1 ever needs</translation>
    </message>
    <message>
        <source>the server&apos;s challenge is not base64</source>
        <translation>the server&apos;s challenge is not base64</translation>
    </message>
    <message>
        <source>the server sent more challenges than %1 has steps</source>
        <translation>the server sent more challenges than %1 has steps</translation>
    </message>
    <message>
        <source>a passing problem on the server&apos;s side; the same login may succeed later</source>
        <translation>a passing problem on the server&apos;s side; the same login may succeed later</translation>
    </message>
    <message>
        <source>a lasting problem on the server&apos;s side; trying again will not help until the server is put right</source>
        <translation>a lasting problem on the server&apos;s side; trying again will not help until the server is put right</translation>
    </message>
    <message>
        <source>the server refused the credentials themselves: the login, password or token is wrong or not allowed to log in</source>
        <translation>the server refused the credentials themselves: the login, password or token is wrong or not allowed to log in</translation>
    </message>
    <message>
        <source>the mailbox is in use by another session, which holds its lock</source>
        <translation>the mailbox is in use by another session, which holds its lock</translation>
    </message>
    <message>
        <source>the server allows a login only every %1 seconds</source>
        <translation>the server allows a login only every %1 seconds</translation>
    </message>
    <message>
        <source>the server allows a login only at intervals; wait before the next one</source>
        <translation>the server allows a login only at intervals; wait before the next one</translation>
    </message>
    <message>
        <source>the mailbox needs UTF-8 mode: send the UTF8 command before logging in</source>
        <translation>the mailbox needs UTF-8 mode: send the UTF8 command before logging in</translation>
    </message>
    <message>
        <source>the server sent a challenge that %1 has no answer for</source>
        <translation>the server sent a challenge that %1 has no answer for</translation>
    </message>
    <message>
        <source>the server asks for a SCRAM extension Mailsonde lacks</source>
        <translation>the server asks for a SCRAM extension Mailsonde lacks</translation>
    </message>
    <message>
        <source>the server&apos;s first SCRAM message lacks its nonce, salt or round count</source>
        <translation>the server&apos;s first SCRAM message lacks its nonce, salt or round count</translation>
    </message>
    <message>
        <source>the server&apos;s SCRAM nonce does not extend the client&apos;s</source>
        <translation>the server&apos;s SCRAM nonce does not extend the client&apos;s</translation>
    </message>
    <message>
        <source>the server asks for %1 SCRAM rounds; Mailsonde takes 1 to %2</source>
        <translation>the server asks for %1 SCRAM rounds; Mailsonde takes 1 to %2</translation>
    </message>
    <message>
        <source>the server&apos;s SCRAM salt is not base64</source>
        <translation>the server&apos;s SCRAM salt is not base64</translation>
    </message>
    <message>
        <source>the server ended SCRAM with the error &quot;%1&quot;</source>
        <translation>the server ended SCRAM with the error &quot;%1&quot;</translation>
    </message>
    <message>
        <source>the server&apos;s SCRAM signature is wrong: it does not know the password&apos;s key, so it may not be the server it claims to be</source>
        <translation>the server&apos;s SCRAM signature is wrong: it does not know the password&apos;s key, so it may not be the server it claims to be</translation>
    </message>
    <message>
        <source>the server accepted the SCRAM login without proving with its signature that it knows the password&apos;s key</source>
        <translation>the server accepted the SCRAM login without proving with its signature that it knows the password&apos;s key</translation>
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
        <translation>Command:</translation>
    </message>
    <message>
        <source>Послать команду, получить ответ</source>
        <translation>Send command, get reply</translation>
    </message>
    <message>
        <source>No TLS</source>
        <translation>No TLS</translation>
    </message>
    <message>
        <source>Implicit TLS (POP3S)</source>
        <translation>Implicit TLS (POP3S)</translation>
    </message>
    <message>
        <source>Accept any certificate</source>
        <translation>Accept any certificate</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Ask the server what it can do</source>
        <translation>Ask the server what it can do</translation>
    </message>
    <message>
        <source>Times</source>
        <translation>Times</translation>
    </message>
    <message>
        <source>Show times</source>
        <translation>Show times</translation>
    </message>
    <message>
        <source>After each command: the time to the reply&apos;s first byte and to its end</source>
        <translation>After each command: the time to the reply&apos;s first byte and to its end</translation>
    </message>
</context>
<context>
    <name>FormRequests</name>
    <message>
        <source>A character of the password</source>
        <translation>A character of the password</translation>
    </message>
    <message>
        <source>%1 cannot be written in %2: nothing was sent. Choose another character set in the transcript&apos;s menu</source>
        <translation>%1 cannot be written in %2: nothing was sent. Choose another character set in the transcript&apos;s menu</translation>
    </message>
    <message>
        <source>login</source>
        <translation>login</translation>
    </message>
    <message>
        <source>password</source>
        <translation>password</translation>
    </message>
    <message>
        <source>command</source>
        <translation>command</translation>
    </message>
</context>
<context>
    <name>LoginMethodBox</name>
    <message>
        <source>Login method</source>
        <translation>Login method</translation>
    </message>
    <message>
        <source>Token:</source>
        <translation>Token:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Access token</source>
        <translation>Access token</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
</context>
<context>
    <name>TranscriptJob</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TranscriptView</name>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Save transcript…</source>
        <translation>Save transcript…</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Save transcript</source>
        <translation>Save transcript</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>Reading the transcript in %1…</source>
        <translation>Reading the transcript in %1…</translation>
    </message>
    <message>
        <source>Saving the transcript to %1…</source>
        <translation>Saving the transcript to %1…</translation>
    </message>
    <message>
        <source>The transcript could not be saved to %1: %2.</source>
        <translation>The transcript could not be saved to %1: %2.</translation>
    </message>
</context>
</TS>
