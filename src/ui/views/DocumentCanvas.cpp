/*
 * Turns on Qt's glyph cache for the text blocks that meet a band of rows, walking down from the
 * block at its top until one starts below it.
 */
#include "ui/views/DocumentCanvas.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace ovra {

void keepShapes(const QTextDocument& doc, double top, double bottom)
{
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    // A miss gives -1, which `max` turns into the document's start.
    int first = layout->hitTest(QPointF(0, top), Qt::FuzzyHit);
    for (QTextBlock b = doc.findBlock(std::max(0, first)); b.isValid(); b = b.next()) {
        if (layout->blockBoundingRect(b).top() > bottom)
            break;
        if (QTextLayout* shaped = b.layout(); shaped && !shaped->cacheEnabled())
            shaped->setCacheEnabled(true);
    }
}

} // namespace ovra
