#include "HexDump.h"

#include <QMap>
#include <QTest>

using LineMap = QMap<int, QByteArray>;

class TestHexDump : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void lineWritesInPlaceAtTruePosition();
    void appendsToCallersList();
    void columnsMatchPlainFormatterAtEveryLength();
};

static QByteArray blanks(int n)
{
    return QByteArray(n, ' ');
}

static QByteArray allByteValues()
{
    QByteArray data;
    for (int b = 0; b < 256; ++b)
        data.append(char(b));
    return data;
}

void TestHexDump::lines_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("lineCount");
    // The lines to compare, by index; a negative index counts from the end.
    QTest::addColumn<LineMap>("expected");

    QTest::newRow("empty") << QByteArray() << 0 << LineMap{};
    QTest::newRow("one byte") << QByteArray("A") << 1 << LineMap{{0, "0000 41" + blanks(46) + "A"}};
    QTest::newRow("eight bytes") << QByteArray("01234567") << 1
                                 << LineMap{{0, "0000 30 31 32 33 34 35 36 37-" + blanks(24) +
                                                    "01234567"}};
    QTest::newRow("sixteen bytes")
        << QByteArray("0123456789ABCDEF") << 1
        << LineMap{{0, "0000 30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46 0123456789ABCDEF"}};
    QTest::newRow("seventeen bytes")
        << QByteArray("0123456789ABCDEFG") << 2
        << LineMap{{0, "0000 30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46 0123456789ABCDEF"},
                   {1, "0010 47" + blanks(46) + "G"}};
    QTest::newRow("worked example")
        << QByteArray("+OK mailbox ready\r\n") << 2
        << LineMap{{0, "0000 2B 4F 4B 20 6D 61 69 6C-62 6F 78 20 72 65 61 64 +OK mailbox read"},
                   {1, "0010 79 0D 0A" + blanks(40) + "y.."}};

    QByteArray high("00F0 F0 F1 F2 F3 F4 F5 F6 F7-F8 F9 FA FB FC FD FE FF ");
    for (int b = 0xF0; b <= 0xFF; ++b)
        high.append(char(b));
    QTest::newRow("all byte values")
        << allByteValues() << 16
        << LineMap{{0, "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F ................"},
                   {1, "0010 10 11 12 13 14 15 16 17-18 19 1A 1B 1C 1D 1E 1F ................"},
                   {2, "0020 20 21 22 23 24 25 26 27-28 29 2A 2B 2C 2D 2E 2F  !\"#$%&'()*+,-./"},
                   {7, "0070 70 71 72 73 74 75 76 77-78 79 7A 7B 7C 7D 7E 7F pqrstuvwxyz{|}~\x7F"},
                   {15, high}};

    QTest::newRow("offset column wraps past 64 KiB")
        << QByteArray(65536, 'a') + "0123456789ABCDEFGHIJ" << 4098
        << LineMap{{0, "0000 61 61 61 61 61 61 61 61-61 61 61 61 61 61 61 61 aaaaaaaaaaaaaaaa"},
                   {4095, "FFF0 61 61 61 61 61 61 61 61-61 61 61 61 61 61 61 61 aaaaaaaaaaaaaaaa"},
                   {4096, "0000 30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46 0123456789ABCDEF"},
                   {4097, "0010 47 48 49 4A" + blanks(37) + "GHIJ"}};
}

void TestHexDump::lines()
{
    QFETCH(QByteArray, data);
    QFETCH(int, lineCount);
    QFETCH(LineMap, expected);

    QList<QByteArray> list;
    HexDump(data, list);
    QCOMPARE(list.size(), lineCount);
    QCOMPARE(HexDumpLineCount(data.size()), qint64(lineCount));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(list.at(it.key()), it.value());
    for (int i = 0; i < list.size(); ++i) {
        const qint64 n = qMin<qint64>(16, data.size() - 16 * i);
        QCOMPARE(list.at(i).size(), 53 + n);
        QVERIFY(!list.at(i).contains('\0'));
    }
}

void TestHexDump::lineWritesInPlaceAtTruePosition()
{
    // A buffer full of markers shows that the line is NUL-terminated right after its characters
    // and that nothing past the buffer's 70 bytes is touched.
    QByteArray data(65536 + 3, 'x');
    data[65536] = 'P';
    data[65537] = '\n';
    data[65538] = char(0xE9);
    char buffer[kHexDumpBufferSize + 1];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    const int n = HexDumpLine(data, buffer, 65536, 3);
    QCOMPARE(n, 3);
    QCOMPARE(QByteArray(buffer), "0000 50 0A E9" + blanks(40) + "P.\xE9");
    QCOMPARE(buffer[kHexDumpBufferSize], '#');

    QCOMPARE(HexDumpLine(data, buffer, 0, 40), 16);
    QCOMPARE(int(qstrlen(buffer)), 69);
}

void TestHexDump::appendsToCallersList()
{
    QList<QByteArray> list{"kept"};
    QList<QByteArray>& returned = HexDump(QByteArray("A"), list);
    QCOMPARE(&returned, &list);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0), QByteArray("kept"));
}

// The dump line as the layout describes it, one byte at a time, for the table-driven writer to be
// compared with.
static QByteArray plainLine(const QByteArray& data, qint64 offset)
{
    const char* digits = "0123456789ABCDEF";
    const int n = int(qMin<qint64>(16, data.size() - offset));
    QByteArray line;
    const unsigned offset16 = unsigned(offset & 0xFFFF);
    for (int shift = 12; shift >= 0; shift -= 4)
        line += digits[(offset16 >> shift) & 0xF];
    line += ' ';
    for (int i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(data[offset + i]);
        line += digits[b >> 4];
        line += digits[b & 0xF];
        line += i == 7 ? '-' : ' ';
    }
    line += blanks(53 - line.size());
    for (int i = 0; i < n; ++i) {
        const char b = data[offset + i];
        line += static_cast<unsigned char>(b) < 32 ? '.' : b;
    }
    return line;
}

void TestHexDump::columnsMatchPlainFormatterAtEveryLength()
{
    // Every byte value at every place of a line, lines of every length from 1 to 16 (a chunk that
    // ends mid-line), and offsets on both sides of the 16-bit wrap.
    QByteArray data;
    for (int i = 0; i < 3 * 256 + 17; ++i)
        data.append(char((i * 7 + i / 256) & 0xFF));
    const QByteArray wrapped = QByteArray(65536 - 32, 'z') + data;
    for (const QByteArray& whole : {data, wrapped}) {
        for (qint64 offset = 0; offset < whole.size(); offset += 1 + offset % 23) {
            for (int count = 1; count <= 16 && offset + count <= whole.size(); ++count) {
                const QByteArray chunk = whole.left(offset + count);
                char buffer[kHexDumpBufferSize + 1];
                std::fill(std::begin(buffer), std::end(buffer), '#');
                QCOMPARE(HexDumpLine(chunk, buffer, offset, count), count);
                QCOMPARE(QByteArray(buffer), plainLine(chunk, offset));
                QCOMPARE(buffer[kHexDumpBufferSize], '#');

                // The columns alone write exactly 53 characters and nothing beyond.
                std::fill(std::begin(buffer), std::end(buffer), '#');
                char* end = HexDumpColumns(chunk.constData() + offset, count, offset, buffer);
                // Compared as a distance: QCOMPARE would read two char pointers as strings.
                QCOMPARE(qsizetype(end - buffer), qsizetype(kHexDumpCharColumn));
                QCOMPARE(QByteArray(buffer, kHexDumpCharColumn),
                         plainLine(chunk, offset).left(kHexDumpCharColumn));
                QCOMPARE(buffer[kHexDumpCharColumn], '#');
            }
        }
    }
    for (const qsizetype size : {0, 1, 15, 16, 17, 255, 256, 257}) {
        QList<QByteArray> list;
        HexDump(data.left(size), list);
        QCOMPARE(list.size(), qsizetype(HexDumpLineCount(size)));
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(list.at(i), plainLine(data.left(size), 16 * i));
    }
}

QTEST_APPLESS_MAIN(TestHexDump)
#include "tst_hexdump.moc"
