#pragma once

#include "CommandHistory.h"
#include "CommandLineOptions.h"
#include "DialogueFeed.h"
#include "FormLayout.h"
#include "FormRequests.h"
#include "ReplyBounds.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class DialogueWorker;
class LoginMethodBox;
class TranscriptView;

// Mailsonde's one window: host, port and TLS choice, login and password boxes, Connect and
// Disconnect, the transcript, the command box with its button and Stop, and the status line.
//
// The POP3 dialogue runs on a worker thread (DialogueWorker) that owns the blocking socket; the
// window hands it one request at a time and shows what the dialogue writes as it comes, through
// a DialogueFeed that it empties at most once a frame, or at once when the feed is full. While a
// request is in flight the command controls are disabled, so nothing typed or clicked meanwhile
// is ever sent, and Stop (or Esc) ends the wait. Errors that leave a request are shown by the
// error display, which never ends the program. FormLayout makes the controls at their places, and
// FormRequests reads the boxes into the requests that the buttons hand over.
class TForm1 : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(TForm1)

public:
    using ErrorDisplay = std::function<void(const QString& errorText)>;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QStatusBar* SB1 = nullptr;
    TranscriptView* Memo1 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* edCmd = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* btnCmd = nullptr;

    QComboBox* cbTls = nullptr;
    QCheckBox* chkAcceptAnyCertificate = nullptr;
    QPushButton* btnDisconnect = nullptr;
    QCheckBox* chkLogIn = nullptr;
    QPushButton* btnStop = nullptr;

    // Whether each command's end line is followed by its times; off at start.
    QCheckBox* chkTimes = nullptr;
    // The login method beside "Log in", and the button that asks for the capability list.
    LoginMethodBox* cbAuth = nullptr;
    QPushButton* btnCapa = nullptr;

    void FormCreate();
    void FormDestroy();
    void Button1Click();
    void btnCmdClick();
    void btnDisconnectClick();
    void btnStopClick();
    void btnCapaClick();

    // Replaces the message box, so that tests see the error texts without a modal box.
    void setErrorDisplay(ErrorDisplay display) { m_errorDisplay = std::move(display); }
    // Set before the first Connect: the bounds of every reply wait, the time-out of each stream,
    // and (tests) the authorities that TLS trusts instead of the system's store.
    void setReplyBounds(const ReplyBounds& bounds);
    void setStreamTimeout(int ms);
    // Fills the boxes that the command line names and leaves the others at their initial text.
    void setConnectionFields(const CommandLineOptions::ConnectionFields& fields);
    void setTrustedCaFile(const QString& path) { m_trustedCaFile = path; }
    // The command line's character set and times choice.
    void setRunOptions(const CommandLineOptions::RunOptions& options);

    QString statusText() const;
    QString replyTimeText() const;
    void setStatusText(const QString& text);
    // Whether a request is in flight, and whether the connection was open when the last ended.
    bool busy() const { return m_busy; }
    bool connectionActive() const { return m_connectionActive; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void routeEnter();
    void submit(struct DialogueRequest request);
    void setBusy(bool busy);
    void feedWaiting(bool full);
    void showFeed();

    FormLayout::StatusFields m_statusFields;
    DialogueFeed m_feed;
    std::unique_ptr<DialogueWorker> m_worker;
    ErrorDisplay m_errorDisplay;
    // After the display, which it refers to.
    FormRequests m_requests{*this, m_errorDisplay};
    CommandHistory m_history;
    QTimer m_frameTimer;
    QString m_trustedCaFile;
    bool m_busy = false;
    bool m_connectionActive = false;
    bool m_awaitingChallenge = false;
    bool m_feedWaitingAgain = false;
    bool m_commandBoxHadFocus = false;
};
