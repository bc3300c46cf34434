#pragma once

#include "LogSearch.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>

class LogStore;
class LogView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShortcut;

// The log's find bar: text or hex input, match case, next and previous, below the log view.
//
// A search runs in slices on the GUI thread (see LogSearch for why not on a thread of its own):
// each slice takes at most kSliceMs and one piece read from the disk, then the event loop runs, so
// forwarding and the window go on while a large log is searched; a search that lasts shows its
// progress and a Cancel button. The match found is selected in the view (so Copy copies it) and
// every match on screen is marked, worked out for the visible rows only when they are painted.
//
// The bar must fit the log window at its opening width (518 pixels with the frame) in every
// language, since a top-level window grows to the minimum of its layout, and its query box must
// show enough of a query to be read. So the bar has two rows: the query box with Previous, Next
// and the close button, where the box takes all the room the others leave; and the options with
// the status, whose text takes what is left there and is cut short (the whole text is in its
// tooltip). One row was rejected: at that width it left the box a few characters in English and
// did not fit at all in Russian, whose words are longer. While a search shows its progress, the
// progress bar and Cancel take the place of Previous and Next. Parts are hidden before others are
// shown, because showing a part lays the window out at once.
//
// Keys, on the whole log window: Ctrl+F opens the bar, F3 and Enter find the next match, Shift+F3
// and Shift+Enter the previous one, Esc cancels a search or closes the bar and gives the focus
// back to the view, with the match still selected.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSliceMs = 20;
    // A search that takes longer than this shows its progress.
    static constexpr int kProgressAfterMs = 150;
    // The query box is never narrower than this many average characters.
    static constexpr int kQueryMinimumCharacters = 20;

    FindBar(const LogStore* Store, LogView* View, QWidget* Window);

    void open();
    void closeBar();
    void findNext() { find(true); }
    void findPrevious() { find(false); }
    void cancel();

    bool searching() const { return slice_.isActive(); }
    QLineEdit* textEdit() const { return text_; }
    // The sentences for the kinds of error the search library reports, in the window's language;
    // empty for None.
    static QString errorText(SearchQuery::Error error);
    static QString errorText(LogSearch::Error error);
    QCheckBox* hexBox() const { return hex_; }
    QCheckBox* matchCaseBox() const { return matchCase_; }
    QString status() const;

signals:
    // A search has ended, with or without a match.
    void searchEnded();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void find(bool forward);
    void queryChanged();
    void runSlice();
    void ended();
    void setStatus(const QString& text);
    void showSearching(bool searching);

    const LogStore* store_;
    LogView* view_;
    LogSearch search_;
    std::shared_ptr<const SearchQuery> query_;
    QTimer slice_;
    QElapsedTimer sinceStart_;
    bool haveMatch_ = false;
    quint64 matchGeneration_ = 0;
    quint32 matchPair_ = 0; // the pair shown alone when the match was found
    LogSearch::Match match_;
    CharOffset matchStart_;
    CharOffset matchEnd_;

    QLineEdit* text_ = nullptr;
    QCheckBox* hex_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* previous_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QShortcut* escape_ = nullptr;
};
