#pragma once

#include "DialogueHost.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class Pop3Dialogue;
class TClientSocket;

// Mailsonde's one window: host, port, login and password boxes, the Connect button, the transcript,
// the command box with its button, and the status line. The window owns the blocking socket and
// carries the POP3 dialogue, which reaches the controls only through DialogueHost. Its handlers
// let errors pass; the slots wired to the buttons hand them to the error display, so a failure is
// always shown and never ends the program.
class TForm1 : public QWidget, public DialogueHost
{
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
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* edCmd = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* btnCmd = nullptr;

    // Created by FormCreate with the window as its owner, released by FormDestroy.
    TClientSocket* ClientSocket1 = nullptr;

    void FormCreate();
    void FormDestroy();
    void Button1Click();
    void ClientSocket1Connect(TClientSocket& Socket);
    void btnCmdClick();

    // Replaces the message box, so that tests see the error texts without a modal box.
    void setErrorDisplay(ErrorDisplay display) { m_errorDisplay = std::move(display); }
    // Shortens the dialogue's waits, for tests.
    void setReplyWait(int ms);
    void setStreamTimeout(int ms);

    QString statusText() const;

    void appendTranscriptLine(const QString& line) override;
    void clearTranscript() override;
    void setStatusText(const QString& text) override;
    QString loginText() const override;
    QString passwordText() const override;
    QString commandText() const override;

private:
    void createControls();
    void runHandler(void (TForm1::*handler)());

    QLabel* m_statusField = nullptr;
    std::unique_ptr<Pop3Dialogue> m_dialogue;
    ErrorDisplay m_errorDisplay;
};
