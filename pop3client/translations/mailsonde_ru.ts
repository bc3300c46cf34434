<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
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
        <translation>Принимать любой сертификат</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Отключиться</translation>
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
</TS>
