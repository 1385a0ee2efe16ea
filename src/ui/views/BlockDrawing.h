#pragma once

// A plain text document's blocks drawn one by one, as its layout draws them (a document no text
// edit widget shows, whose viewport might widen what its layout draws).

#include <QAbstractTextDocumentLayout>

#include <vector>

class QPainter;
class QTextBlock;
class QTextDocument;

namespace ovra {

// Draws the blocks (those the context's clip meets, top down) as the document's layout draws them
// within that clip: the text with the context's selections and the caret. A document of anything
// more than blocks (frames, lists, backgrounds, rules) draws nothing here and answers false, for
// the layout to draw.
bool drawBlocks(QPainter& painter, QTextDocument& doc, const std::vector<QTextBlock>& blocks,
                const QAbstractTextDocumentLayout::PaintContext& context);

} // namespace ovra
