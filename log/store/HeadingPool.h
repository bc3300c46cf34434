#pragma once

#include "DateTimeText.h"
#include "SegmentedVector.h"

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QString>

#include <array>

// The parts of a title line that entries share: the title, how the date-time text is made, and
// the length of the line they make (the date-time text, a blank, the title).
//
// A heading whose format is kGivenText keeps its date-time text as given; any other heading
// makes it again from the entry's own time, with the stamp format of that number and the offset
// from UTC that the stamp's local time had, so the text never depends on when it is read.
struct Heading
{
    static constexpr int kGivenText = -1;

    QString dateTime; // the text as given; empty when it is made from the entry's time
    QByteArray title;
    qint64 length = 0;
    int format = kGivenText;
    int utcOffset = 0; // seconds ahead of UTC
};

// Interns headings so that an entry refers to its title line by one number.
//
// Design. The date-time text of a title line changes every second, so a pool that kept the text
// of every heading would grow with time: one heading per second for each title, some 15 MiB per
// title and day. The pool keeps what stays the same instead. When the text an appender gives is
// exactly what the store's own stamp format makes of the entry's time (the formatter and locale
// the window stamps with, at the offset from UTC the local time had then), the heading keeps the
// title, the format's number, that offset and the line's length, and a reader makes the text
// again from the time in the entry's record. Such headings are as many as the distinct titles,
// times the few lengths a text takes (a one-digit hour, the date alone at midnight), times the
// offsets the local time has had (a change of daylight saving time, a new time zone) and the
// locales set: bounded by what is distinct in the log, not by how long it runs. A text that is
// not the format's (a reader's own store, a locale the store was not told of) is kept as given,
// as before; it renders the same for ever too. A format once given a number is never changed, so
// a heading reads the same text whatever locale is set later.
//
// Lookup compares a new heading first with the most recently used ones (kRecent), which a
// stream of entries nearly always repeats, and then with a hash of every heading stored. The
// hash holds as many keys as the pool, a few per title, so growing it rehashes a handful of
// keys; the rejected alternative, the recent headings alone, stored an older repeat again, which
// a relay with more titles than kRecent in turn would do on every entry. Whether a given text is
// the format's is checked once per text and second (a formatting and a time-zone look-up) and
// remembered, so an append costs the same few comparisons as before.
//
// Threads. intern(), setLocale() and clear() are the appending side, under the store's append
// mutex. Headings and formats live in SegmentedVectors and never move or change once given a
// number, so the reader (one thread) reads those of published entries without a lock.
// dateTimeOf() keeps the text it made last, for the reader's thread only.
class HeadingPool
{
public:
    static constexpr int kRecent = 8;
    // Numbers fit into 29 bits, so that an entry record packs one together with its flags.
    static constexpr qsizetype kCapacity = qsizetype(1) << 29;

    HeadingPool();

    // The number of a heading for DateTime and Title of an entry at TimeUs (microseconds since
    // the epoch), new or found. Like every Qt text, a title made with QByteArray::fromRawData must
    // not change while the pool holds it. May throw std::bad_alloc, or std::length_error when
    // kCapacity headings are stored; the numbers already given out stay valid either way.
    quint32 intern(const QString& DateTime, const QByteArray& Title, qint64 TimeUs)
    {
        // A stream of entries repeats the heading it gave last, with the very same shared texts
        // (the date-time text of this second, the caller's title) and a time in the same second:
        // equal pointers and sizes mean equal texts, without comparing a character. The pool
        // holds both texts, so neither pointer can be taken by another text meanwhile.
        if (last_ && lastText_.constData() == DateTime.constData() &&
            lastText_.size() == DateTime.size() && TimeUs >= lastSecondUs_ &&
            TimeUs - lastSecondUs_ < kSecondUs && last_->title.constData() == Title.constData() &&
            last_->title.size() == Title.size())
            return lastNumber_;
        return internSlow(DateTime, Title, TimeUs);
    }
    const Heading& at(quint32 Number) const { return values_[qsizetype(Number)]; }
    // The date-time text of heading Number for an entry at TimeUs; the reader's thread only.
    QString dateTimeOf(quint32 Number, qint64 TimeUs) const;
    // The length of the title line of the heading that intern() gave last.
    qint64 lastLength() const { return last_->length; }
    qsizetype size() const { return values_.size(); }
    // The locale that the texts given to intern() are stamped with from now on.
    void setLocale(const QLocale& Locale);
    void clear();

private:
    static constexpr qint64 kSecondUs = 1000000;

    struct Key
    {
        QByteArray title;
        QString dateTime;
        qint64 length = 0;
        int format = Heading::kGivenText;
        int utcOffset = 0;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed)
    {
        return qHashMulti(seed, key.title, key.dateTime, key.length, key.format, key.utcOffset);
    }

    quint32 internSlow(const QString& dateTime, const QByteArray& title, qint64 timeUs);
    void check(const QString& dateTime, qint64 timeUs);
    quint32 use(quint32 number, const QString& dateTime, qint64 timeUs);
    static qint64 secondStartUs(qint64 us);

    SegmentedVector<Heading, 8> values_;
    SegmentedVector<DateTimeText, 4> formats_; // every locale set, never removed
    int format_ = 0;                           // the one texts are stamped with now
    QHash<Key, quint32> numbers_;
    const Heading* last_ = nullptr; // elements never move, so the pointer stays valid
    QString lastText_;
    qint64 lastSecondUs_ = 0;
    quint32 lastNumber_ = 0;
    std::array<quint32, kRecent> recent_{};
    int recentCount_ = 0;
    int nextRecent_ = 0;
    // The last text checked against the format: its second, and the offset it was made with, or
    // kGivenText as the format when it was not the format's.
    QString checkedText_;
    qint64 checkedSecondUs_ = 0;
    int checkedFormat_ = Heading::kGivenText;
    int checkedOffset_ = 0;
    bool checked_ = false;

    // The reader's thread only: the text dateTimeOf() made last.
    mutable QString readText_;
    mutable qint64 readSecondUs_ = 0;
    mutable int readFormat_ = Heading::kGivenText;
    mutable int readOffset_ = 0;
};
