<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>BoxReasonText</name>
    <message>
        <source>The certificate %1 could not be loaded</source>
        <translation>Не удалось загрузить сертификат %1</translation>
    </message>
    <message>
        <source>The key %1 could not be loaded (an encrypted key is refused)</source>
        <translation>Не удалось загрузить ключ %1 (зашифрованный ключ не принимается)</translation>
    </message>
    <message>
        <source>The key %1 does not belong to the certificate %2</source>
        <translation>Ключ %1 не подходит к сертификату %2</translation>
    </message>
    <message>
        <source>TLS could not be set up</source>
        <translation>Не удалось настроить TLS</translation>
    </message>
    <message>
        <source>The system&apos;s trusted authorities could not be loaded</source>
        <translation>Не удалось загрузить доверенные центры сертификации системы</translation>
    </message>
    <message>
        <source>The trusted authorities of %1 could not be loaded</source>
        <translation>Не удалось загрузить доверенные центры сертификации из %1</translation>
    </message>
    <message>
        <source>The key log file %1 is refused: %2</source>
        <translation>Файл ключей %1 отклонён: %2</translation>
    </message>
    <message>
        <source>The folder %1 could not be created: %2</source>
        <translation>Не удалось создать папку %1: %2</translation>
    </message>
    <message>
        <source>The local authority&apos;s folder %1 is not a folder</source>
        <translation>Папка локального центра сертификации %1 не является папкой</translation>
    </message>
    <message>
        <source>The local authority&apos;s folder %1 is refused: another user owns it or may write to it</source>
        <translation>Папка локального центра сертификации %1 отклонена: ею владеет другой пользователь или в неё могут писать другие</translation>
    </message>
    <message>
        <source>The local authority could not be made</source>
        <translation>Не удалось создать локальный центр сертификации</translation>
    </message>
    <message>
        <source>The local authority could not be written</source>
        <translation>Не удалось записать локальный центр сертификации</translation>
    </message>
    <message>
        <source>The local authority could not be written in %1: %2</source>
        <translation>Не удалось записать локальный центр сертификации в %1: %2</translation>
    </message>
    <message>
        <source>The local authority could not be written in %1</source>
        <translation>Не удалось записать локальный центр сертификации в %1</translation>
    </message>
    <message>
        <source>The local authority %1 is refused: %2</source>
        <translation>Локальный центр сертификации %1 отклонён: %2</translation>
    </message>
    <message>
        <source>The local authority %1 could not be read; replace it with a new one</source>
        <translation>Не удалось прочитать локальный центр сертификации %1; замените его новым</translation>
    </message>
    <message>
        <source>The local authority %1 has expired; replace it with a new one</source>
        <translation>Срок действия локального центра сертификации %1 истёк; замените его новым</translation>
    </message>
    <message>
        <source>The local authority&apos;s key could not be made</source>
        <translation>Не удалось создать ключ локального центра сертификации</translation>
    </message>
    <message>
        <source>The local authority %1 could not be made: %2</source>
        <translation>Не удалось создать локальный центр сертификации %1: %2</translation>
    </message>
    <message>
        <source>The local authority %1 could not be made</source>
        <translation>Не удалось создать локальный центр сертификации %1</translation>
    </message>
    <message>
        <source>The local authority %1 could not be replaced: %2</source>
        <translation>Не удалось заменить локальный центр сертификации %1: %2</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>это не обычный файл</translation>
    </message>
    <message>
        <source>it is owned by another user (uid %1)</source>
        <translation>им владеет другой пользователь (uid %1)</translation>
    </message>
    <message>
        <source>it is readable or writable by its group or others (mode %1); allow only its owner (chmod 600)</source>
        <translation>его могут читать или изменять группа или другие (права %1); оставьте доступ только владельцу (chmod 600)</translation>
    </message>
    <message>
        <source>it is a symbolic link</source>
        <translation>это символическая ссылка</translation>
    </message>
    <message>
        <source>the local authority has no folder: neither XDG_DATA_HOME nor HOME names one</source>
        <translation>у локального центра сертификации нет папки: её не задают ни XDG_DATA_HOME, ни HOME</translation>
    </message>
    <message>
        <source>Error %1 in function %2: port not assigned
%3</source>
        <translation>Ошибка %1 в функции %2: порт не назначен
%3</translation>
    </message>
    <message>
        <source>%1: unknown port &quot;%2&quot;</source>
        <translation>%1: неизвестный порт &quot;%2&quot;</translation>
    </message>
    <message>
        <source>%1: port out of range &quot;%2&quot;</source>
        <translation>%1: порт вне допустимого диапазона &quot;%2&quot;</translation>
    </message>
    <message>
        <source>listen: &quot;%1&quot; is not a numeric address or a list of at most %2 of them</source>
        <translation>listen: &quot;%1&quot; — не числовой адрес и не список таких адресов (не более %2)</translation>
    </message>
    <message>
        <source>Error %1 in function %2
%3</source>
        <translation>Ошибка %1 в функции %2
%3</translation>
    </message>
</context>
<context>
    <name>ClipboardCopy</name>
    <message>
        <source>en_US</source>
        <comment>The locale of this translation, which formats the numbers</comment>
        <translation>ru_RU</translation>
    </message>
    <message>
        <source>The selection holds %1 million characters, more than the clipboard takes from the log (%2 million). Use &quot;Save log…&quot; (Ctrl+S) to keep the whole log in a file.</source>
        <translation>Выделение содержит %1 млн символов — больше, чем буфер обмена берёт из журнала (%2 млн). Чтобы сохранить весь журнал в файл, используйте «Сохранить журнал…» (Ctrl+S).</translation>
    </message>
    <message>
        <source>There is not enough memory to copy %1 million characters to the clipboard. Use &quot;Save log…&quot; (Ctrl+S) to keep the log in a file.</source>
        <translation>Не хватает памяти, чтобы скопировать в буфер обмена %1 млн символов. Чтобы сохранить журнал в файл, используйте «Сохранить журнал…» (Ctrl+S).</translation>
    </message>
</context>
<context>
    <name>ConnectionsModel</name>
    <message>
        <source>Pair</source>
        <translation>Пара</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Цвет</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Локальный адрес</translation>
    </message>
    <message>
        <source>Remote address</source>
        <translation>Удалённый адрес</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Bytes to remote</source>
        <translation>Байт к удалённой</translation>
    </message>
    <message>
        <source>Bytes to local</source>
        <translation>Байт к локальной</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Начало</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Длительность</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>соединяется</translation>
    </message>
    <message>
        <source>open</source>
        <translation>открыта</translation>
    </message>
    <message>
        <source>half-closed: local ended</source>
        <translation>полузакрыта: локальная сторона закончила</translation>
    </message>
    <message>
        <source>half-closed: remote ended</source>
        <translation>полузакрыта: удалённая сторона закончила</translation>
    </message>
    <message>
        <source>closing</source>
        <translation>закрывается</translation>
    </message>
    <message>
        <source>closed</source>
        <translation>закрыта</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>сбой</translation>
    </message>
    <message>
        <source>closed by user</source>
        <translation>закрыта пользователем</translation>
    </message>
    <message>
        <source>reset by user</source>
        <translation>сброшена пользователем</translation>
    </message>
    <message>
        <source>%1.%2 s</source>
        <comment>seconds and tenths</comment>
        <translation>%1,%2 с</translation>
    </message>
    <message numerus="yes">
        <source>%1 earlier pairs, %2</source>
        <translation>
            <numerusform>%1 более ранняя пара, %2</numerusform>
            <numerusform>%1 более ранние пары, %2</numerusform>
            <numerusform>%1 более ранних пар, %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 bytes</source>
        <translation>
            <numerusform>%1 байт</numerusform>
            <numerusform>%1 байта</numerusform>
            <numerusform>%1 байт</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ConnectionsWindow</name>
    <message>
        <source>Connections</source>
        <translation>Соединения</translation>
    </message>
    <message>
        <source>&amp;Show in log</source>
        <translation>&amp;Показать в журнале</translation>
    </message>
    <message>
        <source>&amp;Faults…</source>
        <translation>Сбо&amp;и…</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Закрыть</translation>
    </message>
    <message>
        <source>&amp;Reset</source>
        <translation>&amp;Сбросить</translation>
    </message>
</context>
<context>
    <name>FaultsDialog</name>
    <message>
        <source>Faults</source>
        <translation>Сбои</translation>
    </message>
    <message>
        <source>none (e.g. 200ms, 2s)</source>
        <translation>нет (например, 200ms, 2s)</translation>
    </message>
    <message>
        <source>none (e.g. 64K, 1M per second)</source>
        <translation>нет (например, 64K, 1M в секунду)</translation>
    </message>
    <message>
        <source>&amp;Delay, local to remote:</source>
        <translation>&amp;Задержка, от локальной к удалённой:</translation>
    </message>
    <message>
        <source>D&amp;elay, remote to local:</source>
        <translation>З&amp;адержка, от удалённой к локальной:</translation>
    </message>
    <message>
        <source>&amp;Rate, local to remote:</source>
        <translation>&amp;Скорость, от локальной к удалённой:</translation>
    </message>
    <message>
        <source>R&amp;ate, remote to local:</source>
        <translation>С&amp;корость, от удалённой к локальной:</translation>
    </message>
    <message>
        <source>Reset &amp;after (both ways):</source>
        <translation>Сброс &amp;после (в обе стороны):</translation>
    </message>
    <message>
        <source>never (e.g. 1000, 64K)</source>
        <translation>никогда (например, 1000, 64K)</translation>
    </message>
    <message>
        <source>Do not read the &amp;local side</source>
        <translation>Не читать &amp;локальную сторону</translation>
    </message>
    <message>
        <source>Do not read the re&amp;mote side</source>
        <translation>Не читать &amp;удалённую сторону</translation>
    </message>
    <message>
        <source>Stall:</source>
        <translation>Остановка:</translation>
    </message>
    <message>
        <source>For new pairs and the pairs open now.</source>
        <translation>Для новых пар и для пар, открытых сейчас.</translation>
    </message>
    <message>
        <source>A delay is a number with ms, s or m, such as 200ms.</source>
        <translation>Задержка — это число с ms, s или m, например 200ms.</translation>
    </message>
    <message>
        <source>A rate is a number of bytes per second with K, M or G, such as 64K.</source>
        <translation>Скорость — это число байт в секунду с K, M или G, например 64K.</translation>
    </message>
    <message>
        <source>Reset after is a number of bytes with K, M or G, such as 1000.</source>
        <translation>Сброс после — это число байт с K, M или G, например 1000.</translation>
    </message>
</context>
<context>
    <name>FindBar</name>
    <message>
        <source>Find in the data</source>
        <translation>Найти в данных</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Найти</translation>
    </message>
    <message>
        <source>He&amp;x</source>
        <translation>&amp;Hex-байты</translation>
    </message>
    <message>
        <source>Find bytes given as hex pairs, such as 0D 0A</source>
        <translation>Искать байты, заданные шестнадцатеричными парами, например 0D 0A</translation>
    </message>
    <message>
        <source>Match &amp;case</source>
        <translation>&amp;Учитывать регистр</translation>
    </message>
    <message>
        <source>&amp;Next</source>
        <translation>&amp;Далее</translation>
    </message>
    <message>
        <source>&amp;Previous</source>
        <translation>&amp;Назад</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>Не найдено</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Close the find bar (Esc)</source>
        <translation>Закрыть панель поиска (Esc)</translation>
    </message>
    <message>
        <source>Find:</source>
        <translation>Найти:</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Отменено</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>Не хватает памяти</translation>
    </message>
    <message>
        <source>Type what to find</source>
        <translation>Введите, что искать</translation>
    </message>
    <message>
        <source>The search ran out of memory</source>
        <translation>Поиску не хватило памяти</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Идёт поиск…</translation>
    </message>
    <message>
        <source>Went round the end of the log</source>
        <translation>Поиск прошёл через конец журнала</translation>
    </message>
    <message>
        <source>Hex input must be pairs of hex digits, such as 2B 4F 4B</source>
        <translation>Шестнадцатеричный ввод — пары шестнадцатеричных цифр, например 2B 4F 4B</translation>
    </message>
    <message>
        <source>The log file could not be read</source>
        <translation>Не удалось прочитать файл журнала</translation>
    </message>
    <message>
        <source>The log was cleared</source>
        <translation>Журнал очищен</translation>
    </message>
</context>
<context>
    <name>LogCaption</name>
    <message>
        <source>en_US</source>
        <comment>The locale of this translation, which formats the window&apos;s numbers</comment>
        <translation>ru_RU</translation>
    </message>
    <message>
        <source>%1 GiB</source>
        <translation>%1 ГиБ</translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation>%1 МиБ</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Журнал</translation>
    </message>
    <message numerus="yes">
        <source>Log (%1 entries, %2 on disk, stopped)</source>
        <translation>
            <numerusform>Журнал (%1 запись, %2 на диске, остановлен)</numerusform>
            <numerusform>Журнал (%1 записи, %2 на диске, остановлен)</numerusform>
            <numerusform>Журнал (%1 записей, %2 на диске, остановлен)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Log (%1 entries, %2 on disk)</source>
        <translation>
            <numerusform>Журнал (%1 запись, %2 на диске)</numerusform>
            <numerusform>Журнал (%1 записи, %2 на диске)</numerusform>
            <numerusform>Журнал (%1 записей, %2 на диске)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>: pair %1 only, %2 entries</source>
        <translation>
            <numerusform>: только пара %1, %2 запись</numerusform>
            <numerusform>: только пара %1, %2 записи</numerusform>
            <numerusform>: только пара %1, %2 записей</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>: pair %1 only, %2 entries so far</source>
        <translation>
            <numerusform>: только пара %1, пока %2 запись</numerusform>
            <numerusform>: только пара %1, пока %2 записи</numerusform>
            <numerusform>: только пара %1, пока %2 записей</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LogFileJob</name>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>Не удалось записать %1: %2</translation>
    </message>
    <message>
        <source>Writing %1</source>
        <translation>Запись %1</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>There is not enough memory to write the file.</source>
        <translation>Для записи файла не хватает памяти.</translation>
    </message>
    <message>
        <source>Writing %1 to the disk</source>
        <translation>Запись %1 на диск</translation>
    </message>
    <message>
        <source>The log was cleared while it was being saved.</source>
        <translation>Журнал был очищен во время сохранения.</translation>
    </message>
    <message>
        <source>The log was cleared while it was being exported.</source>
        <translation>Журнал был очищен во время экспорта.</translation>
    </message>
</context>
<context>
    <name>TLog</name>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>&amp;Очистить</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>О&amp;бновить</translation>
    </message>
    <message>
        <source>&amp;LineMode</source>
        <translation>По &amp;строкам</translation>
    </message>
    <message>
        <source>&amp;Debugstring</source>
        <translation>&amp;Шестнадцатеричный вид</translation>
    </message>
    <message>
        <source>&amp;Word wrap</source>
        <translation>&amp;Перенос строк</translation>
    </message>
    <message>
        <source>&amp;Encoding</source>
        <translation>Ко&amp;дировка</translation>
    </message>
    <message>
        <source>&amp;Find…</source>
        <translation>&amp;Найти…</translation>
    </message>
    <message>
        <source>&amp;Save log…</source>
        <translation>&amp;Сохранить журнал…</translation>
    </message>
    <message>
        <source>E&amp;xport pcapng…</source>
        <translation>&amp;Экспорт в pcapng…</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>Сохранить журнал</translation>
    </message>
    <message>
        <source>Text files (*.txt);;All files (*)</source>
        <translation>Текстовые файлы (*.txt);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Export pcapng</source>
        <translation>Экспорт в pcapng</translation>
    </message>
    <message>
        <source>pcapng captures (*.pcapng);;All files (*)</source>
        <translation>Записи pcapng (*.pcapng);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Show this &amp;pair only</source>
        <translation>Показать только эту п&amp;ару</translation>
    </message>
    <message>
        <source>Show &amp;all</source>
        <translation>Показать &amp;все</translation>
    </message>
    <message>
        <source>Show &amp;pair %1 only</source>
        <translation>Показать только &amp;пару %1</translation>
    </message>
    <message>
        <source>A save or an export is still running; wait for it or cancel it first.</source>
        <translation>Сохранение или экспорт ещё идёт; дождитесь его окончания или отмените его.</translation>
    </message>
</context>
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
        <translation>Соедин.</translation>
    </message>
    <message>
        <source>From</source>
        <translation>От</translation>
    </message>
    <message>
        <source>&amp;Faults…</source>
        <translation>Сбо&amp;и…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>C&amp;onnections…</source>
        <translation>Соедин&amp;ения…</translation>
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
    <message>
        <source>Faults of pair %1</source>
        <translation>Сбои пары %1</translation>
    </message>
</context>
</TS>
