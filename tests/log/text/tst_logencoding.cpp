#include "LogEncoding.h"
#include "LogStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <iconv.h>

namespace {

// The system's own conversion of one byte, or 0 when the system's table has no character for it.
char32_t systemChar(const char* charset, unsigned char byte)
{
    iconv_t cd = iconv_open("UTF-32LE", charset);
    if (cd == iconv_t(-1))
        return 0;
    char in[1] = {char(byte)};
    unsigned char out[4] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = 1;
    size_t outLeft = 4;
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1) || outLeft != 0)
        return 0;
    return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 |
           char32_t(out[3]) << 24;
}

QString cells(LogEncoding encoding, const QByteArray& bytes)
{
    QString out(bytes.size(), QChar());
    DecodeCells(encoding, bytes.constData(), bytes.size(), 0, bytes.size(), out.data());
    return out;
}

constexpr char16_t C = CellMark::kContinuation;
constexpr char16_t I = CellMark::kInvalid;
constexpr char16_t F = CellMark::kFormat;
constexpr char16_t W = CellMark::kWide;

} // namespace

class TestLogEncoding : public QObject
{
    Q_OBJECT

private slots:
    void eightBitSetsOverEveryByte_data();
    void eightBitSetsOverEveryByte();
    void utf8OverEveryByteAlone();
    void utf8Sequences_data();
    void utf8Sequences();
    void utf8PiecesDecodeAsTheWhole();
    void searchText_data();
    void searchText();
    void entriesKeepTheirEncoding();
    void hexCharacterColumnDecodesAcrossDumpLines();
};

void TestLogEncoding::eightBitSetsOverEveryByte_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("systemName");
    QTest::newRow("Windows-1252") << int(LogEncoding::Windows1252) << QByteArray("CP1252");
    QTest::newRow("Windows-1251") << int(LogEncoding::Windows1251) << QByteArray("CP1251");
    QTest::newRow("KOI8-R") << int(LogEncoding::Koi8R) << QByteArray("KOI8-R");
    QTest::newRow("ISO-8859-1") << int(LogEncoding::Latin1) << QByteArray("ISO-8859-1");
}

void TestLogEncoding::eightBitSetsOverEveryByte()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, systemName);
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString shown = cells(LogEncoding(encoding), all);
    QCOMPARE(shown.size(), 256);
    for (int b = 0; b < 256; ++b) {
        char32_t expected = systemChar(systemName.constData(), static_cast<unsigned char>(b));
        // A byte that the code page leaves unassigned has no character: it shows as the mark of
        // a C1 control, and no character is written as it.
        const bool unassigned = expected == 0;
        if (unassigned)
            expected = char32_t(b);
        QChar cell = QChar(char16_t(expected));
        if (b < 32)
            cell = QChar(u'.');
        else if (expected >= 0x80 && expected < 0xA0)
            cell = QChar(F);
        QVERIFY2(shown.at(b) == cell, qPrintable(QStringLiteral("byte %1: U+%2 instead of U+%3")
                                                     .arg(b, 2, 16, QLatin1Char('0'))
                                                     .arg(shown.at(b).unicode(), 4, 16)
                                                     .arg(cell.unicode(), 4, 16)));
        if (b >= 32)
            QCOMPARE(EncodeChar(LogEncoding(encoding), expected), unassigned ? -1 : b);
    }
}

void TestLogEncoding::utf8OverEveryByteAlone()
{
    for (int b = 0; b < 256; ++b) {
        const QString shown = cells(LogEncoding::Utf8, QByteArray(1, char(b)));
        const QChar expected = b < 32 ? QChar(u'.') : b < 0x80 ? QChar(char16_t(b)) : QChar(I);
        QCOMPARE(shown, QString(expected));
    }
}

void TestLogEncoding::utf8Sequences_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ASCII and controls") << QByteArray("A\r\n\x7F") << QStringLiteral("A..\x7F");
    QTest::newRow("two bytes") << QByteArray("\xD0\x9F!") << (QStringLiteral("П") + C + u'!');
    QTest::newRow("three bytes") << QByteArray("\xE2\x82\xAC") << (QStringLiteral("€") + C + C);
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80")
                                << (QString(QChar(W)) + C + C + C);
    QTest::newRow("lone continuation") << QByteArray("a\x80z") << (QStringLiteral("a") + I + u'z');
    QTest::newRow("overlong two") << QByteArray("\xC0\x80") << (QString(QChar(I)) + I);
    QTest::newRow("overlong three") << QByteArray("\xE0\x80\x80") << (QString(QChar(I)) + I + I);
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << (QString(QChar(I)) + I + I);
    QTest::newRow("past U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << (QString(QChar(I)) + I + I + I);
    QTest::newRow("F5 lead") << QByteArray("\xF5\x80") << (QString(QChar(I)) + I);
    QTest::newRow("cut by ASCII") << QByteArray("\xE2\x82x") << (QString(QChar(I)) + I + u'x');
    QTest::newRow("cut by the end") << QByteArray("x\xE2\x82") << (QStringLiteral("x") + I + I);
    QTest::newRow("right-to-left override")
        << QByteArray("a\xE2\x80\xAEz") << (QStringLiteral("a") + F + C + C + u'z');
    QTest::newRow("zero width space") << QByteArray("\xE2\x80\x8B") << (QString(QChar(F)) + C + C);
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") << (QString(QChar(F)) + C + C);
    QTest::newRow("line separator") << QByteArray("\xE2\x80\xA8") << (QString(QChar(F)) + C + C);
    QTest::newRow("soft hyphen") << QByteArray("\xC2\xAD") << (QString(QChar(0x00AD)) + C);
    QTest::newRow("no-break space") << QByteArray("\xC2\xA0") << (QStringLiteral("\u00A0") + C);
}

void TestLogEncoding::utf8Sequences()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(cells(LogEncoding::Utf8, bytes), expected);
}

void TestLogEncoding::utf8PiecesDecodeAsTheWhole()
{
    // Every piece, decoded with the context the decoder asks for, gives the cells that decoding
    // the whole gives there.
    const QByteArray data("a\xD0\x9F\xE2\x82\xAC\x80\xF0\x9F\x98\x80\xE2\x82z\xC3\xA9\xED\xA0\x80"
                          "\xF4\x8F\xBF\xBF.");
    const QString whole = cells(LogEncoding::Utf8, data);
    for (qsizetype from = 0; from < data.size(); ++from) {
        for (qsizetype count = 1; from + count <= data.size(); ++count) {
            const qsizetype first = std::max<qsizetype>(0, from - kEncodingContext);
            const qsizetype last = std::min(data.size(), from + count + kEncodingContext);
            QString piece(count, QChar());
            DecodeCells(LogEncoding::Utf8, data.constData() + first, last - first, from - first,
                        count, piece.data());
            QCOMPARE(piece, whole.mid(from, count));
        }
    }
}

void TestLogEncoding::searchText_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matchCase");
    // The forms of each character, "|" between forms and "/" between characters, in hex.
    QTest::addColumn<QString>("expected");

    QTest::newRow("ASCII, case") << int(LogEncoding::Windows1252) << "Ok" << true << "4f/6b";
    QTest::newRow("ASCII, any case")
        << int(LogEncoding::Windows1252) << "Ok" << false << "4f|6f/6b|4b";
    QTest::newRow("1251") << int(LogEncoding::Windows1251) << "Пр" << false << "cf|ef/f0|d0";
    QTest::newRow("KOI8-R") << int(LogEncoding::Koi8R) << "Пр" << true << "f0/d2";
    QTest::newRow("UTF-8") << int(LogEncoding::Utf8) << "Пр" << false << "d09f|d0bf/d180|d0a0";
    QTest::newRow("euro in 1252") << int(LogEncoding::Windows1252) << "€" << true << "80";
    QTest::newRow("euro not in Latin-1") << int(LogEncoding::Latin1) << "a€" << true << "";
    QTest::newRow("Cyrillic not in 1252") << int(LogEncoding::Windows1252) << "П" << false << "";
}

void TestLogEncoding::searchText()
{
    QFETCH(int, encoding);
    QFETCH(QString, text);
    QFETCH(bool, matchCase);
    QFETCH(QString, expected);
    QStringList units;
    for (const std::vector<QByteArray>& unit :
         EncodeSearchText(LogEncoding(encoding), text, matchCase)) {
        QStringList forms;
        for (const QByteArray& form : unit)
            forms.append(QString::fromLatin1(form.toHex()));
        units.append(forms.join(u'|'));
    }
    QCOMPARE(units.join(u'/'), expected);
}

void TestLogEncoding::entriesKeepTheirEncoding()
{
    QTemporaryDir dir(QStringLiteral(QT_TESTCASE_BUILDDIR "/spill-XXXXXX"));
    SpillSettings settings;
    settings.directory = dir.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    LogStore store(settings);
    const QByteArray privet("\xCF\xF0\xE8\xE2\xE5\xF2"); // "Привет" in Windows-1251
    store.append(QStringLiteral("D"), "X", 0, false, privet);
    store.append(LogEntry{0, "X", {}, privet},
                 EntryStamp{QStringLiteral("D"), 0, false, LogEncoding::Windows1251});
    store.append(LogEntry{0, "X", {}, QByteArray("\xD0\x9F\xD1\x80")},
                 EntryStamp{QStringLiteral("D"), 0, false, LogEncoding::Utf8});
    QCOMPARE(store.entryEncoding(0), LogEncoding::Windows1252);
    QCOMPARE(store.entryEncoding(1), LogEncoding::Windows1251);
    QCOMPARE(store.entry(2).encoding, LogEncoding::Utf8);
    QCOMPARE(store.line(LineIndex(1)), QStringLiteral("Ïðèâåò"));
    QCOMPARE(store.line(LineIndex(4)), QStringLiteral("Привет"));
    QCOMPARE(store.line(LineIndex(7)), QStringLiteral("П") + C + u'р' + C);
    // Titles are the program's own text and do not change with the data's character set.
    QCOMPARE(store.line(LineIndex(6)), QStringLiteral("D X"));
    // A piece of a line from a continuation byte on shows the mark, not a broken character.
    QChar piece[2];
    store.lineChars(LineIndex(7), Column(1), 2, piece);
    QCOMPARE(QString(piece, 2), QString(QChar(C)) + u'р');
}

void TestLogEncoding::hexCharacterColumnDecodesAcrossDumpLines()
{
    QTemporaryDir dir(QStringLiteral(QT_TESTCASE_BUILDDIR "/spill-XXXXXX"));
    SpillSettings settings;
    settings.directory = dir.path();
    settings.reserveBytes = 0;
    settings.reservePercent = 0;
    LogStore store(settings);
    // A three-byte character whose first byte is the last of the first dump line.
    store.append(LogEntry{0, "X", {}, QByteArray(15, 'a') + "\xE2\x82\xAC" + "b"},
                 EntryStamp{QStringLiteral("D"), 0, true, LogEncoding::Utf8});
    const QString first = store.line(LineIndex(1));
    const QString second = store.line(LineIndex(2));
    QVERIFY(first.startsWith(QStringLiteral("0000 61 61")));
    QCOMPARE(first.mid(kHexDumpCharColumn), QString(15, u'a') + u'€');
    QVERIFY(second.startsWith(QStringLiteral("0010 82 AC 62")));
    QCOMPARE(second.mid(kHexDumpCharColumn), QString(QChar(C)) + C + u'b');
}

QTEST_APPLESS_MAIN(TestLogEncoding)
#include "tst_logencoding.moc"
