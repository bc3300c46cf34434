#include "CodePage.h"
#include "TextSafety.h"
#include "Utf8Sequence.h"

#include <QTest>

#include <iconv.h>

#include <cerrno>

Q_DECLARE_METATYPE(CodePage)

// The code pages are checked byte by byte against the C library's converter, so that a table
// entry typed wrong, or a byte that the set leaves undefined given a character anyway, shows up
// here rather than in a user's log.
class tst_CodePage : public QObject
{
    Q_OBJECT

private slots:
    void everyByteAsTheConverterHasIt_data();
    void everyByteAsTheConverterHasIt();
    void bytesRoundTrip_data();
    void bytesRoundTrip();
    void utf8Sequences_data();
    void utf8Sequences();
    void safeCharacters_data();
    void safeCharacters();
};

namespace {

// The character that the converter gives a byte in Set, kNoCharacter when it refuses the byte.
char32_t convertedByte(iconv_t converter, unsigned char byte)
{
    char in[1] = {char(byte)};
    char32_t out[2] = {0, 0};
    char* inPointer = in;
    size_t inLeft = 1;
    char* outPointer = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == size_t(-1))
        return kNoCharacter;
    if (outLeft != sizeof out - sizeof(char32_t))
        return kNoCharacter;
    return out[0];
}

void addEveryCodePage()
{
    QTest::addColumn<CodePage>("page");
    QTest::addColumn<QByteArray>("systemName");
    QTest::newRow("Windows-1252") << CodePage::Windows1252 << QByteArray("CP1252");
    QTest::newRow("Windows-1251") << CodePage::Windows1251 << QByteArray("CP1251");
    QTest::newRow("KOI8-R") << CodePage::Koi8R << QByteArray("KOI8-R");
    QTest::newRow("ISO-8859-1") << CodePage::Latin1 << QByteArray("ISO-8859-1");
}

} // namespace

void tst_CodePage::everyByteAsTheConverterHasIt_data()
{
    addEveryCodePage();
}

void tst_CodePage::everyByteAsTheConverterHasIt()
{
    QFETCH(CodePage, page);
    QFETCH(QByteArray, systemName);
    // UTF-32 in the machine's order, without a byte order mark.
    const char* target = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-32LE" : "UTF-32BE";
    const iconv_t converter = iconv_open(target, systemName.constData());
    if (converter == iconv_t(-1))
        QSKIP("The C library has no converter for this set");
    int undefined = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t expected = convertedByte(converter, static_cast<unsigned char>(byte));
        const char16_t actual = CodePageCharacter(page, static_cast<unsigned char>(byte));
        if (expected == kNoCharacter)
            ++undefined;
        QVERIFY2(char32_t(actual) == expected,
                 qPrintable(QStringLiteral("byte %1: %2, the converter %3")
                                .arg(byte, 2, 16, QLatin1Char('0'))
                                .arg(int(actual), 4, 16, QLatin1Char('0'))
                                .arg(uint(expected), 4, 16, QLatin1Char('0'))));
    }
    iconv_close(converter);
    // The sets that leave bytes undefined: five in Windows-1252, one (0x98) in Windows-1251.
    const int expectedUndefined = page == CodePage::Windows1252   ? 5
                                  : page == CodePage::Windows1251 ? 1
                                                                  : 0;
    QCOMPARE(undefined, expectedUndefined);
}

void tst_CodePage::bytesRoundTrip_data()
{
    addEveryCodePage();
}

void tst_CodePage::bytesRoundTrip()
{
    QFETCH(CodePage, page);
    for (int byte = 0; byte < 256; ++byte) {
        const char16_t character = CodePageCharacter(page, static_cast<unsigned char>(byte));
        if (character == kNoCharacter)
            continue;
        QCOMPARE(CodePageByte(page, character), byte);
    }
    QCOMPARE(CodePageByte(page, kNoCharacter), -1);
    QCOMPARE(CodePageByte(page, U'\U0001F600'), -1);
}

void tst_CodePage::utf8Sequences_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<uint>("codePoint");
    QTest::newRow("ASCII") << QByteArray("A") << 1 << 0x41u;
    QTest::newRow("two bytes") << QByteArray("\xC3\xA9") << 2 << 0xE9u;
    QTest::newRow("three bytes") << QByteArray("\xE2\x82\xAC") << 3 << 0x20ACu;
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << 4 << 0x1F600u;
    QTest::newRow("overlong") << QByteArray("\xC0\xAF") << 0 << 0u;
    QTest::newRow("overlong three") << QByteArray("\xE0\x80\xAF") << 0 << 0u;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << 0 << 0u;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << 0 << 0u;
    QTest::newRow("cut off") << QByteArray("\xE2\x82") << 0 << 0u;
    QTest::newRow("lone continuation") << QByteArray("\x80") << 0 << 0u;
    QTest::newRow("bad continuation") << QByteArray("\xC3\x41") << 0 << 0u;
}

void tst_CodePage::utf8Sequences()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(uint, codePoint);
    char32_t decoded = 0;
    QCOMPARE(Utf8Sequence(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(),
                          &decoded),
             length);
    if (length > 0)
        QCOMPARE(uint(decoded), codePoint);
}

void tst_CodePage::safeCharacters_data()
{
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<bool>("safe");
    QTest::newRow("letter") << 0x41u << true;
    QTest::newRow("Cyrillic") << 0x0436u << true;
    QTest::newRow("soft hyphen") << 0x00ADu << true;
    QTest::newRow("no-break space") << 0x00A0u << true;
    QTest::newRow("escape") << 0x1Bu << false;
    QTest::newRow("CSI") << 0x9Bu << false;
    QTest::newRow("right-to-left override") << 0x202Eu << false;
    QTest::newRow("right-to-left isolate") << 0x2067u << false;
    QTest::newRow("zero-width space") << 0x200Bu << false;
    QTest::newRow("zero-width joiner") << 0x200Du << false;
    QTest::newRow("byte order mark") << 0xFEFFu << false;
    QTest::newRow("line separator") << 0x2028u << false;
    QTest::newRow("paragraph separator") << 0x2029u << false;
    QTest::newRow("surrogate") << 0xD800u << false;
    QTest::newRow("no character") << uint(kNoCharacter) << false;
    QTest::newRow("past the planes") << 0x110000u << false;
}

void tst_CodePage::safeCharacters()
{
    QFETCH(uint, codePoint);
    QFETCH(bool, safe);
    QCOMPARE(IsSafeCharacter(char32_t(codePoint)), safe);
}

QTEST_APPLESS_MAIN(tst_CodePage)
#include "tst_codepage.moc"
