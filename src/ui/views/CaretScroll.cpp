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
    if (top < scrollY)
        scrollY = top;
    else if (bottom > scrollY + viewHeight)
        scrollY = bottom - viewHeight;
    return std::clamp(scrollY, 0.0, maxScroll);
}

} // namespace ovra
