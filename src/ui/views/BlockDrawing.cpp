/*
 * Paints given blocks of a document straight from their shaped text layouts, without going through
 * the document layout's own drawing. `drawBlocks` first has `plain` check that nothing but text
 * would need painting, then narrows the drawing to the margins and the clip, and for each block
 * turns the context's selections into block-relative ranges before drawing text and caret. The
 * blocks must be laid out already, since only finished lines are read.
 */
#include "ui/views/BlockDrawing.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

namespace ovra {

namespace {

bool plain(QTextDocument& doc, const std::vector<QTextBlock>& blocks)
{
    const QTextFrame* root = doc.rootFrame();
    QTextFrameFormat frame = root->frameFormat();
    if (!root->childFrames().isEmpty() || frame.background().style() != Qt::NoBrush || frame.border() != 0)
        return false;
    for (const QTextBlock& b : blocks) {
        QTextBlockFormat f = b.blockFormat();
        // A block that belongs to an object such as a list would need its marker drawn too, so it
        // counts as not plain.
        if (f.background().style() != Qt::NoBrush || f.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth) ||
            doc.objectForFormat(f))
            return false;
    }
    return true;
}

// The context's selections within the block, from its start.
QList<QTextLayout::FormatRange> selectionsIn(const QTextBlock& b, const QAbstractTextDocumentLayout::PaintContext& context)
{
    QList<QTextLayout::FormatRange> out;
    int start = b.position(), length = b.length();
    for (const auto& range : context.selections) {
        int from = range.cursor.selectionStart() - start, to = range.cursor.selectionEnd() - start;
        // Ranges may overhang the block: a selection from 5 to 20 over a block at 10 of length 6
        // gives from -5 and to 10, and is kept.
        if (from < length && to > 0 && to > from) {
            out.append({from, to - from, range.format});
        } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                   b.contains(range.cursor.position())) {
            // A whole line's, given by a position on it.
            QTextLine line = b.layout()->lineForTextPosition(range.cursor.position() - start);
            QTextLayout::FormatRange r{line.textStart(), line.textLength(), range.format};
            // The block's length counts its separator: in "abc", of length 4, the last line ends
            // at 3 and is widened to 4.
            if (r.start + r.length == length - 1)
                ++r.length; // the paragraph's end with it
            out.append(r);
        }
    }
    return out;
}

} // namespace

bool drawBlocks(QPainter& painter, QTextDocument& doc, const std::vector<QTextBlock>& blocks,
                const QAbstractTextDocumentLayout::PaintContext& context)
{
    if (!plain(doc, blocks))
        return false;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    QSizeF size = layout->documentSize();
    const QRectF& clip = context.clip;
    // Nothing meets the clip, yet the answer is true, since false would ask the caller to draw by
    // other means.
    if (clip.isValid() && (clip.bottom() < 0 || size.height() < clip.top() || clip.right() < 0 || size.width() < clip.left()))
        return true;
    // The layout keeps its drawing within the document's frame, its side margins (in its 64ths of
    // a point) aside.
    QTextFrameFormat frame = doc.rootFrame()->frameFormat();
    auto fixed = [](double v) { return double(int(v * 64)) / 64; };
    QRectF within = QRectF(QPointF(0, 0), size).adjusted(fixed(frame.leftMargin()), 0, -fixed(frame.rightMargin()), 0);
    if (clip.isValid())
        within &= clip;
    int cursorWidth = layout->property("cursorWidth").toInt();
    for (const QTextBlock& b : blocks) {
        QTextLayout* shaped = b.layout();
        QRectF box = shaped->boundingRect().translated(shaped->position());
        if (!b.isVisible() || (clip.isValid() && (box.bottom() < clip.y() || box.top() > clip.bottom())))
            continue;
        QPen pen = painter.pen();
        painter.setPen(context.palette.color(QPalette::Text));
        shaped->draw(&painter, QPointF(), selectionsIn(b, context), within);
        int start = b.position();
        int caret = context.cursorPosition;
        if ((caret >= start && caret < start + b.length()) || (caret < -1 && !shaped->preeditAreaText().isEmpty())) {
            // Values below -1 place the caret within the preedit text: -2 is its start, and -5 is
            // 3 characters into it.
            caret = caret < -1 ? shaped->preeditAreaPosition() - (caret + 2) : caret - start;
            shaped->drawCursor(&painter, QPointF(), caret, cursorWidth);
        }
        painter.setPen(pen);
    }
    return true;
}

} // namespace ovra
