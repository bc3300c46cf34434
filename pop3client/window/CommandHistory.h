#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The commands sent during the run, recalled with Up and Down in the command box as in a shell:
// Up steps back from the newest, Down steps forward and finally returns the text that was being
// typed before the first Up. A command equal to the newest is not stored twice, and the oldest
// go once the list is full.
class CommandHistory
{
public:
    static constexpr qsizetype Capacity = 500;

    void add(const QString& command);

    // The text to put in the box, or nothing when there is no older or newer entry.
    std::optional<QString> older(const QString& currentText);
    std::optional<QString> newer();

    qsizetype size() const { return m_entries.size(); }

private:
    QStringList m_entries;
    // Index of the entry shown; m_entries.size() while the user's own draft is in the box.
    qsizetype m_position = 0;
    QString m_draft;
};
