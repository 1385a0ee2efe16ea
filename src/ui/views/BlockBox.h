#pragma once

// Where a block of a plain text document lies, read straight off its lines.

class QRectF;
class QTextBlock;

namespace ovra {

// The block's box as its document's layout reports it (`blockBoundingRect`), for a document of
// blocks alone whose layout is finished (its size read since the last change): the box of the
// block's lines moved to the block's place. An invisible or unlaid block has an empty box.
QRectF blockBox(const QTextBlock& block);

} // namespace ovra
