<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>TMain</name>
    <message>
        <source>Listen</source>
        <translation>Слушать</translation>
    </message>
    <message>
        <source>LogShow</source>
        <translation>Журнал</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Локальный</translation>
    </message>
    <message>
        <source>Remote</source>
        <translation>Удалённый</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Порт</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>Соединений</translation>
    </message>
    <message>
        <source>From</source>
        <translation>От</translation>
    </message>
    <message>
        <source>&amp;Faults…</source>
        <translation>&amp;Сбои…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>C&amp;onnections…</source>
        <translation>С&amp;оединения…</translation>
    </message>
    <message>
        <source>&amp;TLS</source>
        <translation>&amp;TLS</translation>
    </message>
    <message>
        <source>&amp;Off</source>
        <translation>&amp;Выкл.</translation>
    </message>
    <message>
        <source>&amp;Generate a certificate</source>
        <translation>&amp;Создать сертификат</translation>
    </message>
    <message>
        <source>Certificate &amp;file…</source>
        <translation>&amp;Файл сертификата…</translation>
    </message>
    <message>
        <source>O&amp;ff</source>
        <translation>В&amp;ыкл.</translation>
    </message>
    <message>
        <source>&amp;Verify</source>
        <translation>&amp;Проверять</translation>
    </message>
    <message>
        <source>&amp;Accept any certificate</source>
        <translation>Принимать &amp;любой сертификат</translation>
    </message>
    <message>
        <source>Follow &amp;STARTTLS</source>
        <translation>Следовать &amp;STARTTLS</translation>
    </message>
    <message>
        <source>&amp;Key log…</source>
        <translation>Ж&amp;урнал ключей…</translation>
    </message>
    <message>
        <source> – keys to %1</source>
        <translation> – ключи в %1</translation>
    </message>
    <message>
        <source>Certificate chain (PEM)</source>
        <translation>Цепочка сертификатов (PEM)</translation>
    </message>
    <message>
        <source>PEM files (*.pem *.crt);;All files (*)</source>
        <translation>Файлы PEM (*.pem *.crt);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Key (PEM; cancel when it is in the certificate&apos;s file)</source>
        <translation>Ключ (PEM; отмените, если он в файле сертификата)</translation>
    </message>
    <message>
        <source>PEM files (*.pem *.key);;All files (*)</source>
        <translation>Файлы PEM (*.pem *.key);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Key log</source>
        <translation>Журнал ключей</translation>
    </message>
    <message>
        <source>Key logs (*.log *.txt);;All files (*)</source>
        <translation>Журналы ключей (*.log *.txt);;Все файлы (*)</translation>
    </message>
</context>
</TS>
