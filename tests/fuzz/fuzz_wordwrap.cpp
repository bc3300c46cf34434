// Word wrap of any line at any width against its rules, and the lazily laid-out rows of a small
// log of any entries, looked up in any order, against the rows of each line wrapped on its own.

#include "FuzzInput.h"
#include "LogStore.h"
#include "RowIndex.h"
#include "StoreLines.h"
#include "WordWrap.h"

#include <QString>

#include <vector>

namespace {

void checkLine(const QString& line, qint64 columns)
{
    std::vector<qint64> starts;
    WordWrapRowStarts(line.constData(), line.size(), columns, starts);
    const qint64 n = line.size();
    const auto blank = [&](qint64 i) { return line[i] == QLatin1Char(' '); };
    FuzzCheck(!starts.empty() && starts.front() == 0, "the first row does not start the line");
    for (size_t k = 0; k < starts.size(); ++k) {
        const qint64 s = starts[k];
        const qint64 e = k + 1 < starts.size() ? starts[k + 1] : n;
        FuzzCheck(s < e || n == 0, "an empty row inside a line");
        if (e == n)
            continue;
        if (e > s + columns) {
            for (qint64 i = s + columns; i < e; ++i)
                FuzzCheck(blank(i), "a row reaches past the edge with more than blanks");
            FuzzCheck(!blank(e), "a row stops inside the blanks that hang past the edge");
            continue;
        }
        if (blank(e - 1)) {
            for (qint64 i = e; i <= s + columns && i < n; ++i)
                FuzzCheck(!blank(i), "a row breaks before the last blank that fits");
        } else {
            FuzzCheck(e == s + columns, "a word is cut before the row is full");
            for (qint64 i = s; i <= s + columns; ++i)
                FuzzCheck(!blank(i), "a word is cut although a blank was there to break at");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzInput in(Data, Size);
    const qint64 columns = 1 + in.byte() % 90;
    const uint8_t order = in.byte();
    const QByteArrayView rest = in.rest();

    checkLine(QString::fromLatin1(rest.data(), rest.size()), columns);

    // The input as entries: each byte below 4 ends an entry and says its mode; blanks are common
    // so that rows break at them.
    static LogStore store;
    store.clear();
    QByteArray data;
    for (const char c : rest) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 4) {
            store.append(QStringLiteral("D"), b & 2 ? "From Remote" : "T", TColor(b), b & 1, data);
            data.clear();
        } else {
            data.append(b < 64 ? ' ' : c);
        }
    }
    store.append(QStringLiteral("D"), "T", 0, false, data);

    const StoreLines lines(store);
    RowIndex rows;
    rows.setColumns(columns);
    constexpr qint64 kRowBound = 200000;
    if (order & 1)
        rows.rowOf(lines, store.textLength());
    if (order & 2) {
        for (qint64 r = rows.rowCount(lines) - 1, i = 0; r >= 0 && i < kRowBound; r -= 7, ++i)
            rows.row(lines, r);
    }
    for (qint64 r = 0; r < rows.rowCount(lines) && r < kRowBound; ++r)
        rows.row(lines, r);

    qint64 row = 0;
    std::vector<qint64> starts;
    for (qint64 l = 0; l < store.lineCount().value && row < kRowBound; ++l) {
        const QString text = store.line(LineIndex(l));
        WordWrapRowStarts(text.constData(), text.size(), columns, starts);
        for (size_t k = 0; k < starts.size(); ++k, ++row) {
            const RowRef ref = rows.row(lines, row);
            const qint64 end = k + 1 < starts.size() ? starts[k + 1] : text.size();
            FuzzCheck(ref.line.value == l && ref.start.value == starts[k] &&
                          ref.length == end - starts[k],
                      "a laid-out row differs from the line's own wrap");
        }
        const CharOffset start = store.lineStart(LineIndex(l));
        for (qint64 c = 0; c <= text.size(); c += 1 + text.size() / 16) {
            qint64 column = 0;
            const RowRef ref = rows.row(lines, rows.rowOf(lines, start + c, &column));
            FuzzCheck(ref.line.value == l && ref.start.value + column == c,
                      "a position maps to a row that does not show it");
        }
    }
    if (row < kRowBound)
        FuzzCheck(rows.rowCount(lines) == row + 1, "the row count is not exact once all was seen");
    return 0;
}
