// libFuzzer entry point for the transcript's store. The input's first byte picks the character
// set, the width and the sizes of the pieces; the rest is the server's bytes, with every 0x01
// byte standing for one line of the program's own in between. Fed piece by piece, the store must
// show exactly what decoding the whole at once shows, its rows must cover every cell once, and
// every cell must map back to the row that holds it.
#include "TranscriptStore.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const QList<TextCharset> sets = allTextCharsets();
    const TextCharset charset = sets[control % sets.size()];
    const qint64 columns = 1 + (control >> 3) % 13;
    const qsizetype pieceSize = 1 + qsizetype(control >> 5) * 37;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);

    TranscriptStore store;
    store.setCharset(charset);
    store.setColumns(columns);
    QString expected;
    QByteArray pending;
    const auto flushServer = [&] {
        for (qsizetype at = 0; at < pending.size(); at += pieceSize)
            store.appendServerBytes(QByteArrayView(pending).sliced(
                at, std::min<qsizetype>(pieceSize, pending.size() - at)));
        expected += transcriptText(pending, charset);
        pending.clear();
    };
    for (const char byte : input) {
        if (byte != '\x01') {
            pending += byte;
            continue;
        }
        flushServer();
        // An open server line is ended by the program's own line that follows it.
        if (!expected.isEmpty() && !expected.endsWith(u'\n'))
            expected += u'\n';
        store.appendOwnLine(QStringLiteral("Cli: X"));
        expected += QStringLiteral("Cli: X\n");
    }
    flushServer();

    if (store.text(CellOffset(0), store.endCell()) != expected)
        std::abort();
    CellOffset next(0);
    for (qint64 r = 0; r < store.rowCount().value; ++r) {
        const TranscriptStore::Row row = store.row(RowNumber(r));
        if (row.firstCell != next || row.cells > columns)
            std::abort();
        for (qint64 c = 0; c < row.cells; ++c) {
            if (store.rowOf(row.firstCell + c).value != r)
                std::abort();
        }
        next = row.firstCell + row.cells + (row.endsLine ? 1 : 0);
    }
    if (next != store.endCell())
        std::abort();
    return 0;
}
