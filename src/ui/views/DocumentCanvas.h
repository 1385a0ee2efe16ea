#pragma once

// Drawing an editor's text document (internal to the toolkit).

class QTextDocument;

namespace ovra {

// Keeps the shaped glyphs of the blocks meeting the document's rows `top` to `bottom` from one
// layout or draw to the next, so drawing them again or placing the caret in them shapes nothing.
void keepShapes(const QTextDocument& doc, double top, double bottom);

} // namespace ovra
