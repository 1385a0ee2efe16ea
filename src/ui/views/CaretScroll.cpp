/*
 * Finds the scroll offset that keeps an editor's caret in sight, down the document by the caret's
 * line and across a single line by its x. Both functions measure with Qt's text layout, keep the
 * offset they are given while the caret already shows, and clamp what they return to the range the
 * text can scroll.
 */
#include "ui/views/CaretScroll.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace ovra {

double caretScroll(const QTextDocument& doc, const QTextCursor& caret, double scrollY, double viewHeight)
{
    double maxScroll = std::max(0.0, doc.size().height() - viewHeight);
    if (maxScroll <= 0)
        return 0; // it all fits: back at the top
    QTextBlock block = caret.block();
    QTextLayout* layout = block.layout();
    if (!layout || viewHeight <= 0)
        return scrollY;
    QRectF br = doc.documentLayout()->blockBoundingRect(block);
    QTextLine line = layout->lineForTextPosition(caret.position() - block.position());
    double top = br.top() + (line.isValid() ? line.y() : 0);
    double bottom = top + (line.isValid() ? line.height() : br.height());
    // A line from 100 to 120 in a view 50 tall scrolled to 0 ends below it, so the offset becomes
    // 120 - 50 = 70.
    if (top < scrollY)
        scrollY = top;
    else if (bottom > scrollY + viewHeight)
        scrollY = bottom - viewHeight;
    return std::clamp(scrollY, 0.0, maxScroll);
}

double caretScrollX(const QTextDocument& doc, const QTextCursor& caret, double scrollX, double viewWidth, double caretWidth)
{
    QTextBlock block = caret.block();
    doc.documentLayout()->blockBoundingRect(block); // lays the block out
    QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return 0;
    int at = caret.position() - block.position();
    QTextLine line = layout->lineForTextPosition(at);
    if (!line.isValid())
        line = layout->lineAt(0);
    // The caret's width counts as text, so a caret after the last letter still fits: 100 of text,
    // a caret of 1 and a view of 80 scroll by up to 21.
    double maxScroll = std::max(0.0, line.naturalTextWidth() + caretWidth - viewWidth);
    if (maxScroll <= 0)
        return 0; // it all fits: from its start
    if (viewWidth <= 0)
        return scrollX;
    double x = line.cursorToX(at);
    if (x < scrollX)
        scrollX = x;
    else if (x + caretWidth > scrollX + viewWidth)
        scrollX = x + caretWidth - viewWidth;
    return std::clamp(scrollX, 0.0, maxScroll);
}

} // namespace ovra
