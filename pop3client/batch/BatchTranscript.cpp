#include "BatchTranscript.h"

namespace {

// The store is written out once it holds this much and ends at a line end; below that, at the
// end of each command, so that a reader of the output sees each exchange as it ends.
constexpr qint64 FlushBytes = qint64(1) << 20;

} // namespace

BatchTranscript::BatchTranscript(QIODevice& output, QIODevice& diagnostics, TextCharset charset)
    : m_output(output), m_diagnostics(diagnostics)
{
    m_store.setCharset(charset);
}

void BatchTranscript::appendTranscriptLine(const QString& line)
{
    m_store.appendOwnLine(line);
    if (m_store.byteCount().value >= FlushBytes)
        flush(false);
}

void BatchTranscript::appendServerBytes(QByteArrayView bytes)
{
    m_store.appendServerBytes(bytes);
    if (m_store.byteCount().value >= FlushBytes)
        flush(false);
}

void BatchTranscript::clearTranscript()
{
    // The connect sequence clears the window's transcript; a batch run makes one connection, so
    // nothing has been written yet when it does.
    m_store.clear();
}

void BatchTranscript::setStatusText(const QString& text)
{
    // What led to the status is written first, so that a terminal that shows both outputs
    // shows them in the order they happened.
    flush(false);
    note(text);
}

void BatchTranscript::note(const QString& text)
{
    m_diagnostics.write(QStringLiteral("mailsonde: %1\n").arg(text).toUtf8());
}

void BatchTranscript::replyEnded(const ReplyOutcome& outcome)
{
    if (outcome.boundReached())
        raise(BatchStatus::BoundReached);
    const bool refused =
        outcome.end != ReplyOutcome::End::Complete || (!outcome.positive && !outcome.continuation);
    // The connect sequence is judged as a whole by the login's outcome (BatchRun): a refused CAPA
    // on the way to a login that the server then accepts is no failure.
    if (outcome.duringConnect)
        return;
    if (outcome.end == ReplyOutcome::End::ServerClosed) {
        raise(BatchStatus::ConnectionFailed);
    } else if (refused) {
        raise(BatchStatus::CommandRefused);
    }
}

void BatchTranscript::flush(bool all)
{
    if (!all && !m_store.endsAtLineEnd())
        return;
    if (m_store.byteCount().value == 0)
        return;
    if (!m_outputFailed && !m_store.writeUtf8(m_output)) {
        m_outputFailed = true;
        note(QStringLiteral("the transcript could not be written to standard output: %1")
                 .arg(m_output.errorString()));
        raise(BatchStatus::ConnectionFailed);
    }
    m_store.clear();
}
