<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>ConnectionsModel</name>
    <message numerus="yes">
        <source>%1 earlier pairs, %2</source>
        <translation>
            <numerusform>%1 earlier pair, %2</numerusform>
            <numerusform>%1 earlier pairs, %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 bytes</source>
        <translation>
            <numerusform>%1 byte</numerusform>
            <numerusform>%1 bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LogCaption</name>
    <message numerus="yes">
        <source>Log (%1 entries, %2 on disk, stopped)</source>
        <translation>
            <numerusform>Log (%1 entry, %2 on disk, stopped)</numerusform>
            <numerusform>Log (%1 entries, %2 on disk, stopped)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Log (%1 entries, %2 on disk)</source>
        <translation>
            <numerusform>Log (%1 entry, %2 on disk)</numerusform>
            <numerusform>Log (%1 entries, %2 on disk)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>: pair %1 only, %2 entries</source>
        <translation>
            <numerusform>: pair %1 only, %2 entry</numerusform>
            <numerusform>: pair %1 only, %2 entries</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>: pair %1 only, %2 entries so far</source>
        <translation>
            <numerusform>: pair %1 only, %2 entry so far</numerusform>
            <numerusform>: pair %1 only, %2 entries so far</numerusform>
        </translation>
    </message>
</context>
</TS>
