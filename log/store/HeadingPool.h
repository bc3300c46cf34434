#pragma once

#include "SegmentedVector.h"

#include <QByteArray>
#include <QString>

#include <array>

// The parts of a title line that entries share: the date-time text and the title, and the length
// of the line they make (the date-time text, a blank, the title).
struct Heading
{
    QString dateTime;
    QByteArray title;
    qint64 length = 0;
};

// Interns headings so that an entry refers to its title line by one number.
//
// Design. A relay writes a handful of titles, and every entry of the same second has the same
// date-time text, so the distinct headings of a busy second are a few, and consecutive entries
// almost always repeat one of the last few. The pool therefore compares a new heading only with
// the most recently used ones (kRecent of them) and otherwise stores it as a new one. The rejected
// alternative, a hash of every heading ever seen, would find older repeats too, but those are
// rare, and a hash grows by rehashing all of its keys in one step, which a log that runs for days
// cannot afford on the GUI thread. Values live in a SegmentedVector for the same reason, and
// because the window's thread reads the headings of published entries while appenders add new
// ones: a heading never moves once given a number.
//
// The pool is the one part of the log's memory that grows with time rather than staying bounded:
// the date-time text changes every second, so a log that takes entries all the time adds a
// heading per second for each distinct title, until Clear empties the pool. Texts are implicitly
// shared, so a heading costs a few words of its own beside one date-time text per second.
class HeadingPool
{
public:
    static constexpr int kRecent = 8;
    // Numbers fit into 29 bits, so that an entry record packs one together with its flags.
    static constexpr qsizetype kCapacity = qsizetype(1) << 29;

    // The number of a heading equal to DateTime and Title, new or found. Like every Qt text, a
    // title made with QByteArray::fromRawData must not change while the pool holds it. May throw
    // std::bad_alloc, or std::length_error when kCapacity headings are stored; the numbers already
    // given out stay valid either way.
    quint32 intern(const QString& DateTime, const QByteArray& Title)
    {
        // A stream of entries repeats the heading it gave last, with the very same shared texts
        // (the date-time text of this second, the caller's title): equal pointers and sizes mean
        // equal texts, without comparing a character.
        if (last_ && last_->dateTime.constData() == DateTime.constData() &&
            last_->dateTime.size() == DateTime.size() &&
            last_->title.constData() == Title.constData() && last_->title.size() == Title.size())
            return lastNumber_;
        return internSlow(DateTime, Title);
    }
    const Heading& at(quint32 Number) const { return values_[qsizetype(Number)]; }
    // The length of the title line of the heading that intern() gave last.
    qint64 lastLength() const { return last_->length; }
    qsizetype size() const { return values_.size(); }
    void clear();

private:
    quint32 internSlow(const QString& dateTime, const QByteArray& title);

    SegmentedVector<Heading, 8> values_;
    const Heading* last_ = nullptr; // elements never move, so the pointer stays valid
    quint32 lastNumber_ = 0;
    std::array<quint32, kRecent> recent_{};
    int recentCount_ = 0;
    int nextRecent_ = 0;
};
