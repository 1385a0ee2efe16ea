/*
 * Lays out a document as one column of blocks, and after an edit shapes again only the blocks the
 * edit reached. `documentChanged` drives it: it reads the frame's sides, then either runs
 * `layOutAll` or lays out from the first changed block and shifts the untouched ones below by the
 * difference. Both ways keep `reaches_` at one entry per block and `height_` current, and
 * `documentSize` is computed from those. Drawing and hit testing read the finished lines and rely
 * on the blocks lying in order from top to bottom.
 */
#include "ui/views/BlockLayout.h"

#include "ui/views/BlockBox.h"
#include "ui/views/BlockDrawing.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovra {

namespace {

// The document's layout works in 64ths of a point, cut toward zero. A width past what that holds
// (an editor asked at an unbounded width) counts as the most it holds, kept far enough inside an
// int that margins and indents added to it stay there too.
constexpr double fixedMost = std::numeric_limits<int>::max() / 256;
int fixed(double v)
{
    // `std::clamp` would let NaN through, and converting NaN to int is undefined.
    if (std::isnan(v))
        return 0;
    // The conversion drops the rest: 1.51 points give 96.64, kept as 96, which reads back as 1.5.
    // The limit comes to about 131072 points.
    return int(std::clamp(v * 64.0, -fixedMost, fixedMost));
}
double real(int v) { return v / 64.0; }

struct LineHeights {
    int height = 0;     // what the line adds to the flow
    int bottom = 0;     // where its own box ends below its top
    int adjustment = 0; // how far it sits above its place
};

// The block format's line height decides the step to the next line. The flow uses the line's
// rounded-up height, while `bottom` uses its unrounded one.
LineHeights heightsOf(const QTextBlockFormat& f, const QTextLine& line)
{
    double raw = std::ceil(line.ascent() + line.descent() + line.leading());
    LineHeights h;
    h.height = fixed(f.lineHeight(raw, 1));
    h.bottom = fixed(f.lineHeight(line.height(), 1));
    // Puts the baseline four fifths down the fixed height. With ascent 12, no leading and height
    // 20, the adjustment is 768 - 1024 = -256, so the line moves 4 points down and its baseline
    // lands at 16.
    if (f.lineHeightType() == QTextBlockFormat::FixedHeight)
        h.adjustment = fixed(line.ascent() + std::max(line.leading(), 0.0)) - (h.height * 4) / 5;
    else if (f.lineHeightType() == QTextBlockFormat::MinimumHeight)
        h.adjustment = fixed(line.height()) - h.height;
    return h;
}

// Where a laid-out block's lines leave the flow, from the flow's y at its place.
int blockEnd(const QTextBlock& b, int y)
{
    QTextBlockFormat f = b.blockFormat();
    const QTextLayout* shaped = b.layout();
    int bottom = 0;
    for (int n = 0; n < shaped->lineCount(); ++n) {
        LineHeights h = heightsOf(f, shaped->lineAt(n));
        bottom = y + h.bottom;
        y += h.height;
    }
    // The last line's box can end below the step it adds to the flow, and the next block must
    // clear both. A block without lines gives back `y` when that is not negative.
    return std::max(y, bottom);
}

Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment a)
{
    if (!(a & Qt::AlignHorizontal_Mask))
        a |= Qt::AlignLeft;
    if (!(a & Qt::AlignAbsolute) && (a & (Qt::AlignLeft | Qt::AlignRight))) {
        // For right-to-left text, leading and trailing swap: the exclusive or clears the one bit
        // that is set and sets the other. The absolute flag then keeps Qt from mirroring it a
        // second time.
        if (direction == Qt::RightToLeft)
            a ^= (Qt::AlignLeft | Qt::AlignRight);
        a |= Qt::AlignAbsolute;
    }
    return a;
}

int indentOf(const QTextDocument& doc, const QTextBlockFormat& f)
{
    double indent = f.indent();
    // A list's indent adds to the block's own, so a block at indent 1 in a list at indent 1, with
    // an indent width of 40, starts 80 points in.
    if (QTextObject* list = doc.objectForFormat(f))
        indent += list->format().toListFormat().indent();
    return indent == 0 ? 0 : fixed(indent * doc.indentWidth());
}

// The block's right margin as its lines reach it.
int rightMarginOf(const QTextDocument& doc, const QTextBlock& b, const QTextBlockFormat& f, int* leftMargin)
{
    Qt::LayoutDirection dir = b.textDirection();
    int extra = 0;
    // When separators are shown, room for the return sign is kept at the end of the text: on the
    // right for left-to-right text, on the left for right-to-left. The indent takes the opposite
    // side.
    if (doc.defaultTextOption().flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        extra = fixed(QFontMetricsF(b.charFormat().font()).horizontalAdvance(QChar(0x21B5)));
    int indent = indentOf(doc, f);
    if (leftMargin)
        *leftMargin = fixed(f.leftMargin()) + (dir == Qt::RightToLeft ? extra : indent);
    return fixed(f.rightMargin()) + (dir == Qt::RightToLeft ? indent : extra);
}

// How far right a laid-out block's lines reach, its right margin with them.
int reachOf(const QTextDocument& doc, const QTextBlock& b)
{
    QTextBlockFormat f = b.blockFormat();
    int right = rightMarginOf(doc, b, f, nullptr);
    int reach = 0;
    const QTextLayout* shaped = b.layout();
    for (int n = 0; n < shaped->lineCount(); ++n) {
        QTextLine line = shaped->lineAt(n);
        // The natural width is used rather than the line width, so a line that could not wrap
        // reports how far it really extends.
        reach = std::max(reach, fixed(line.x() + line.naturalTextWidth()) + right);
    }
    return reach;
}

// Lays the block's lines out between `xLeft` and `xRight` from the flow's `y`; returns the flow's
// y after them.
int layOutBlock(QTextDocument& doc, const QTextBlock& b, int y, int xLeft, int xRight)
{
    QTextLayout* shaped = b.layout();
    QTextBlockFormat f = b.blockFormat();
    Qt::LayoutDirection dir = b.textDirection();
    int leftMargin = 0;
    int rightMargin = rightMarginOf(doc, b, f, &leftMargin);
    // Line positions set below are relative to this point, which lets a block move later without
    // being shaped again.
    shaped->setPosition(QPointF(real(xLeft), real(y)));
    QTextOption option = doc.defaultTextOption();
    option.setTextDirection(dir);
    option.setTabs(f.tabPositions());
    Qt::Alignment align = doc.defaultTextOption().alignment();
    if (f.hasProperty(QTextFormat::BlockAlignment))
        align = f.alignment();
    option.setAlignment(visualAlignment(dir, align));
    // A negative page width means no wrapping, so lines break only where the text itself does.
    if (f.nonBreakableLines() || doc.pageSize().width() < 0)
        option.setWrapMode(QTextOption::ManualWrap);
    shaped->setTextOption(option);
    bool eitherWrap = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
    int top = y;
    int l = xLeft + leftMargin, r = xRight - rightMargin;
    int bottom = 0;
    bool first = true;
    shaped->beginLayout();
    for (;;) {
        QTextLine line = shaped->createLine();
        if (!line.isValid())
            break;
        // This has to come before the line's height is read, as it makes `height()` count the
        // leading.
        line.setLeadingIncluded(true);
        int textIndent = 0;
        if (first) {
            textIndent = fixed(f.textIndent());
            first = false;
        }
        auto sides = [&] {
            // Negative margins cannot take a line beyond the frame's sides. The text indent then
            // applies on the side where reading starts, and only on the first line.
            int left = std::max(l, xLeft), right = std::min(r, xRight);
            if (dir == Qt::LeftToRight)
                left += textIndent;
            else
                right -= textIndent;
            return std::pair{left, right};
        };
        auto [left, right] = sides();
        line.setLineWidth(real(right - left));
        std::tie(left, right) = sides();
        if (fixed(line.naturalTextWidth()) > right - left) {
            line.setLineWidth(real(right - left));
            if (fixed(line.naturalTextWidth()) > right - left) {
                // Wider than the room even cut anywhere: as wide as it is.
                if (eitherWrap) {
                    // Breaking anywhere is tried before the line is let grow, so a long word is
                    // cut to fit where it can be. The wider of natural width and room is then
                    // taken, which leaves an unbreakable line whole.
                    option.setWrapMode(QTextOption::WrapAnywhere);
                    shaped->setTextOption(option);
                }
                std::tie(left, right) = sides();
                line.setLineWidth(std::max(line.naturalTextWidth(), real(right - left)));
                if (eitherWrap) {
                    // `eitherWrap` was read before the loop, so later lines still get the fallback
                    // although the option now says `WordWrap`.
                    option.setWrapMode(QTextOption::WordWrap);
                    shaped->setTextOption(option);
                }
            }
        }
        LineHeights h = heightsOf(f, line);
        // Subtracting `xLeft` and `top` makes the place relative to the block. The adjustment
        // moves only the drawn line and leaves the flow's `y` as it is.
        line.setPosition(QPointF(real(left - xLeft), real(y - top - h.adjustment)));
        bottom = y + h.bottom;
        y += h.height;
    }
    y = std::max(y, bottom);
    shaped->endLayout();
    return y;
}

} // namespace

BlockLayout::BlockLayout(QTextDocument* doc) : QAbstractTextDocumentLayout(doc)
{
    // What the document's own layout draws the caret with.
    setProperty("cursorWidth", 1);
}

BlockLayout* BlockLayout::install(QTextDocument& doc)
{
    auto* layout = new BlockLayout(&doc);
    // The document deletes its former layout here, so pointers to that one must not be used
    // afterwards. Qt also reports the whole text as changed, which brings `documentChanged` its
    // first call.
    doc.setDocumentLayout(layout);
    return layout;
}

int BlockLayout::flowTop(const QTextBlock& block) const
{
    QTextBlock above = block.previous();
    if (!above.isValid())
        return top_;
    // The end is worked out again from the lines of the block above, so that block must be laid
    // out and in its final place.
    int end = blockEnd(above, fixed(above.layout()->position().y()));
    // Neighbouring margins overlap rather than add up: a bottom margin of 10 above a top margin of
    // 6 leaves 10.
    return end + fixed(std::max(block.blockFormat().topMargin(), above.blockFormat().bottomMargin()));
}

int BlockLayout::layOut(QTextBlock b, int to, int y, QTextBlock* last)
{
    QTextDocument& doc = *document();
    QTextBlockFormat above;
    bool first = true;
    // A block starting exactly at `to` is included. If no block qualifies, `*last` stays as the
    // caller passed it.
    for (; b.isValid() && b.position() <= to; b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        if (!first)
            y += fixed(std::max(f.topMargin(), above.bottomMargin()));
        // The first block gets no margin here: `y` is already its final top, either the frame's
        // top or the result of `flowTop`.
        first = false;
        y = layOutBlock(doc, b, y, left_, left_ + width_);
        above = f;
        *last = b;
    }
    return y;
}

void BlockLayout::layOutAll()
{
    QTextDocument& doc = *document();
    QTextBlock last;
    // Block positions are all below the character count, so this bound takes in the whole
    // document.
    int end = layOut(doc.begin(), doc.characterCount(), top_, &last);
    reaches_.clear();
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        reaches_.push_back(reachOf(doc, b));
    height_ = end + bottom_;
}

void BlockLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument& doc = *document();
    QTextBlock first = doc.findBlock(from);
    // Looks up the last added character, not the one after it. Without the -1, text ending at a
    // block boundary would also clear the next block.
    QTextBlock end = doc.findBlock(std::max(0, from + charsAdded - 1));
    if (end.isValid())
        end = end.next();
    for (QTextBlock b = first; b.isValid() && b != end; b = b.next())
        b.clearLayout();
    // Without a page size there is no width to lay out in. The cleared blocks stay without lines
    // until a later change arrives with one.
    if (doc.pageSize().isNull())
        return;
    // Must be read before the fields below change, as the signal at the end compares against it.
    QSizeF before = documentSize();
    QTextFrameFormat frame = doc.rootFrame()->frameFormat();
    int border = fixed(frame.border()), padding = fixed(frame.padding());
    int leftMargin = fixed(frame.leftMargin()), rightMargin = fixed(frame.rightMargin());
    // With a page 400 wide, side margins of 4 and no border or padding, the lines get 392 points.
    // An unbounded (negative) page width counts as 0 here.
    int width = fixed(frame.width().value(std::max(0.0, doc.pageSize().width()))) - 2 * (border + padding) -
                leftMargin - rightMargin;
    int left = leftMargin + border + padding;
    int top = fixed(frame.topMargin()) + border + padding;
    int bottom = fixed(frame.bottomMargin()) + border + padding;
    // The short way needs the blocks above to be in place already, so a first layout, a changed
    // frame or a replaced text goes the full way.
    bool full = !laidOut_ || width != width_ || left != left_ || top != top_ || bottom != bottom_ ||
                (charsRemoved == 0 && charsAdded == doc.characterCount());
    left_ = left;
    // Left out of the comparison above because only `documentSize` reads it, so no line depends on
    // it.
    right_ = rightMargin + border + padding;
    top_ = top;
    bottom_ = bottom;
    width_ = width;
    laidOut_ = true;
    if (full) {
        layOutAll();
    } else {
        QTextBlock last;
        int y = layOut(first, from + charsAdded, flowTop(first), &last);
        int count = doc.blockCount();
        int firstNumber = first.blockNumber(), lastNumber = last.blockNumber();
        // How many old entries the new blocks stand for. Splitting one of 5 blocks lays out 2 with
        // a count of 6, so 2 - (6 - 5) = 1 entry goes. Joining two of 5 lays out 1 with a count of
        // 4, so 1 - (4 - 5) = 2 go.
        int replaced = lastNumber - firstNumber + 1 - (count - int(reaches_.size()));
        // Counts that do not fit the stored entries would erase the wrong range, so everything is
        // laid out afresh.
        if (!last.isValid() || replaced < 0 || firstNumber + replaced > int(reaches_.size())) {
            layOutAll();
        } else {
            std::vector<int> reaches;
            for (QTextBlock b = first;; b = b.next()) {
                reaches.push_back(reachOf(doc, b));
                if (b == last)
                    break;
            }
            reaches_.erase(reaches_.begin() + firstNumber, reaches_.begin() + firstNumber + replaced);
            reaches_.insert(reaches_.begin() + firstNumber, reaches.begin(), reaches.end());
            // The blocks below keep their lines and move with the change in height above them.
            QTextBlock next = last.next();
            if (next.isValid()) {
                // The difference between where the next block now belongs and where it still
                // stands. An edit that leaves the height alone gives 0 and the loop is skipped.
                int moved = y + fixed(std::max(next.blockFormat().topMargin(), last.blockFormat().bottomMargin())) -
                            fixed(next.layout()->position().y());
                if (moved != 0)
                    for (QTextBlock b = next; b.isValid(); b = b.next()) {
                        QTextLayout* shaped = b.layout();
                        shaped->setPosition(QPointF(real(left_), real(fixed(shaped->position().y()) + moved)));
                    }
                QTextBlock bottomBlock = doc.lastBlock();
                // Until here `y` is the end of the changed blocks. The document's height needs the
                // end of its last block, read after the move.
                y = blockEnd(bottomBlock, fixed(bottomBlock.layout()->position().y()));
            }
            height_ = y + bottom_;
        }
    }
    QSizeF after = documentSize();
    if (after != before)
        Q_EMIT documentSizeChanged(after);
}

QSizeF BlockLayout::documentSize() const
{
    if (!laidOut_)
        return {0, 0};
    // The widest block counts, so a line too long to wrap makes the document wider than its page.
    int reach = reaches_.empty() ? 0 : *std::max_element(reaches_.begin(), reaches_.end());
    return {real(std::max(width_, reach) + left_ + right_), real(height_)};
}

int BlockLayout::pageCount() const
{
    double page = document()->pageSize().height();
    // A negative page height means a document without pages, which counts as one.
    return page < 0 ? 1 : int(std::ceil(documentSize().height() / page));
}

QRectF BlockLayout::frameBoundingRect(QTextFrame* frame) const
{
    if (document()->pageSize().isNull() || frame != document()->rootFrame())
        return {};
    return {QPointF(0, 0), documentSize()};
}

QRectF BlockLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (document()->pageSize().isNull() || !block.isValid())
        return {};
    return blockBox(block);
}

void BlockLayout::draw(QPainter* painter, const PaintContext& context)
{
    QTextDocument& doc = *document();
    std::vector<QTextBlock> meeting;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QRectF box = blockBox(b);
        // Blocks lie in order, so once one starts below the clip the rest do too.
        if (context.clip.isValid() && box.top() > context.clip.bottom())
            break;
        if (!context.clip.isValid() || box.bottom() >= context.clip.top())
            meeting.push_back(b);
    }
    drawBlocks(*painter, doc, meeting, context);
}

int BlockLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    QTextDocument& doc = *document();
    // The point as the layout reads it, in its 64ths.
    QPointF at(real(fixed(point.x())), real(fixed(point.y())));
    // The order matters: the check for an exact hit compares with `<`, so `Exact` has to stay
    // last.
    enum Hit { Before, After, Inside, Exact };
    Hit hit = Before;
    const QTextLayout* inside = nullptr;
    // From the block above the first that reaches down to the point: the blocks above it all lie
    // above the point, and the last of them is the one a point below them takes.
    int lo = 0, hi = doc.blockCount() - 1;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (blockBox(doc.findBlockByNumber(mid)).bottom() < at.y())
            lo = mid + 1;
        else
            hi = mid;
    }
    QTextBlock b = doc.findBlockByNumber(std::max(0, lo - 1));
    int position = b.position();
    for (; b.isValid(); b = b.next()) {
        const QTextLayout* shaped = b.layout();
        QRectF box = shaped->boundingRect().translated(shaped->position());
        if (at.y() < box.top())
            break; // this one and all below lie below the point
        if (at.y() > box.bottom()) {
            // A point below this block takes the position after it, which stands if no later block
            // reaches down to the point.
            if (b.position() + b.length() > position) {
                position = b.position() + b.length();
                hit = After;
            }
            continue;
        }
        QPointF p = at - shaped->position();
        Hit here = Inside;
        int offset = 0;
        for (int n = 0; n < shaped->lineCount(); ++n) {
            QTextLine line = shaped->lineAt(n);
            QRectF lr = line.naturalTextRect();
            if (lr.top() > p.y()) {
                // For a point in a gap between lines, the earlier line has raised the offset to
                // its end, and this holds it to the start of the line below.
                offset = std::min(offset, line.textStart());
            } else if (lr.bottom() <= p.y()) {
                offset = std::max(offset, line.textStart() + line.textLength());
            } else {
                if (lr.left() <= p.x() && lr.right() >= p.x())
                    here = Exact;
                // An exact hit asks for the character under the point, otherwise the nearest gap
                // between characters is taken.
                offset = line.xToCursor(p.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                                        : QTextLine::CursorBetweenCharacters);
                break;
            }
        }
        position = b.position() + offset;
        hit = here;
        inside = shaped;
        break;
    }
    if (accuracy == Qt::ExactHit && hit < Exact)
        return -1;
    int last = doc.rootFrame()->lastPosition();
    // Offsets from the shaped lines count the preedit text, which the document's positions do not,
    // so the upper limit grows by its length.
    if (inside && !inside->preeditAreaText().isEmpty())
        last += int(inside->preeditAreaText().length());
    return std::clamp(position, 0, std::max(0, last));
}

} // namespace ovra
