<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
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
</TS>
