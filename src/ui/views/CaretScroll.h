#pragma once

// Where a scrolling editor's text stands so the caret's line shows, and where a single-line field's
// stands so the caret shows.

class QTextCursor;
class QTextDocument;

namespace ovra {

// The scroll offset (the text's y at the top of the view) that brings the caret's line into a view
// `viewHeight` tall, moving as little as it can from `scrollY`; 0 when all of the text fits.
double caretScroll(const QTextDocument& doc, const QTextCursor& caret, double scrollY, double viewHeight);

// The same across for a single-line field: the text's x at the left of a view `viewWidth` wide
// that shows the caret (`caretWidth` of it) and leaves no empty room after the text's end.
double caretScrollX(const QTextDocument& doc, const QTextCursor& caret, double scrollX, double viewWidth,
                    double caretWidth = 1);

} // namespace ovra
