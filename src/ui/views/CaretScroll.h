#pragma once

// Where a scrolling editor's text stands so the caret's line shows.

class QTextCursor;
class QTextDocument;

namespace ovra {

// The scroll offset (the text's y at the top of the view) that brings the caret's line into a view
// `viewHeight` tall, moving as little as it can from `scrollY`; 0 when all of the text fits.
double caretScroll(const QTextDocument& doc, const QTextCursor& caret, double scrollY, double viewHeight);

} // namespace ovra
