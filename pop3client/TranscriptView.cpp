#include "TranscriptView.h"

#include "TranscriptText.h"

#include <QActionGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>

struct TranscriptView::Private
{
    QByteArray bytes;
    TextCharset charset = TextCharset::Utf8;
    bool rowOpen = false;
    QMenu* menu = nullptr;
    std::function<QString()> chooser;
    qint64 selFrom = 0;
    qint64 selTo = 0;
};

TranscriptView::TranscriptView(QWidget* parent) : QAbstractScrollArea(parent), d(new Private)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    setFont(font);
    d->menu = new QMenu(this);
}

TranscriptView::~TranscriptView() = default;

void TranscriptView::appendServerBytes(QByteArrayView bytes)
{
    d->bytes += bytes.toByteArray();
    d->rowOpen = !d->bytes.endsWith('\n');
    viewport()->update();
}

void TranscriptView::appendLine(const QString& line)
{
    if (d->rowOpen)
        d->bytes += "\r\n";
    d->bytes += line.toUtf8() + "\r\n";
    d->rowOpen = false;
    viewport()->update();
}

void TranscriptView::clear()
{
    d->bytes.clear();
    d->rowOpen = false;
    viewport()->update();
}

TextCharset TranscriptView::charset() const
{
    return d->charset;
}

void TranscriptView::setCharset(TextCharset charset)
{
    if (charset == d->charset)
        return;
    d->charset = charset;
    viewport()->update();
    emit charsetChanged(charset);
}

QString TranscriptView::plainText() const
{
    return transcriptText(d->bytes);
}

bool TranscriptView::saveTo(const QString& path, QString* error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(plainText().toUtf8()) < 0 ||
        !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString TranscriptView::selectedText() const
{
    return plainText().mid(d->selFrom, d->selTo - d->selFrom);
}

void TranscriptView::selectAll()
{
    setSelection(0, plainText().size());
}

void TranscriptView::copySelection() const
{
    QGuiApplication::clipboard()->setText(selectedText());
}

void TranscriptView::setSelection(qint64 from, qint64 to)
{
    d->selFrom = from;
    d->selTo = to;
    viewport()->update();
}

qint64 TranscriptView::rowCount() const
{
    return plainText().count(u'\n') + 1;
}

qint64 TranscriptView::topRow() const
{
    return 0;
}

bool TranscriptView::followsNewest() const
{
    return true;
}

QMenu* TranscriptView::contextMenu() const
{
    return d->menu;
}

void TranscriptView::setSavePathChooser(std::function<QString()> chooser)
{
    d->chooser = std::move(chooser);
}

void TranscriptView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    painter.drawText(viewport()->rect(), plainText());
}

void TranscriptView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
}

void TranscriptView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TranscriptView::keyPressEvent(QKeyEvent* event)
{
    QAbstractScrollArea::keyPressEvent(event);
}

void TranscriptView::mousePressEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mousePressEvent(event);
}

void TranscriptView::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TranscriptView::contextMenuEvent(QContextMenuEvent* event)
{
    d->menu->popup(event->globalPos());
}

void TranscriptView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
}
