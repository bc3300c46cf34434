#pragma once

#include "BatchStatus.h"
#include "DialogueHost.h"
#include "TextCharset.h"
#include "TranscriptStore.h"

#include <QIODevice>

// The dialogue's host in batch mode: the transcript goes to standard output as the window shows
// it, and the replies are judged for the exit status.
//
// The transcript is made by the window's own store (TranscriptStore), fed exactly as the window
// feeds it, and written with the store's own Save, so that the text is the window's for the same
// session by construction: marks for bytes that cannot be shown, CR LF as a line end, a bare LF
// shown as its mark, the program's lines in UTF-8, the server's bytes in the chosen set. The
// store is written out and emptied whenever it ends at a line end, which leaves the rest of the
// text unchanged, so that memory stays bounded by the longest line rather than by the session.
// Writing a second formatter for batch mode was rejected: two copies of the rules would drift
// apart, and scripts that compare a batch run with a saved window transcript would break.
//
// The status line and errors go to the diagnostic output, one line each, never the transcript.
class BatchTranscript : public DialogueHost
{
public:
    BatchTranscript(QIODevice& output, QIODevice& diagnostics, TextCharset charset);

    void appendTranscriptLine(const QString& line) override;
    void appendServerBytes(QByteArrayView bytes) override;
    void clearTranscript() override;
    void setStatusText(const QString& text) override;
    void setReplyTime(qint64 milliseconds) override { (void)milliseconds; }
    void replyEnded(const ReplyOutcome& outcome) override;

    // A line on the diagnostic output, "mailsonde: " and the text.
    void note(const QString& text);
    void raise(BatchStatus status) { m_status = worseOf(m_status, status); }
    BatchStatus status() const { return m_status; }

    // Writes what the store holds when it ends at a line end; at the end of the run (All), the
    // rest as well. A failed write is noted and raises the status.
    void flush(bool all);

private:
    TranscriptStore m_store;
    QIODevice& m_output;
    QIODevice& m_diagnostics;
    BatchStatus m_status = BatchStatus::AllPositive;
    bool m_outputFailed = false;
};
