/*
 * Shifts the bounds of a block's lines, measured from the layout's own origin, to the layout's
 * position in the document.
 */
#include "ui/views/BlockBox.h"

#include <QRectF>
#include <QTextBlock>
#include <QTextLayout>

namespace ovra {

QRectF blockBox(const QTextBlock& block)
{
    const QTextLayout* layout = block.layout();
    if (!layout || !block.isVisible())
        return {};
    QRectF box = layout->boundingRect();
    box.moveTopLeft(layout->position());
    return box;
}

} // namespace ovra
