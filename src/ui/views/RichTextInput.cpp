#include "ui/views/RichTextInput.h"

#include "platform/Clipboard.h"
#include "ui/views/BlockBox.h"
#include "ui/views/BlockDrawing.h"
#include "ui/views/BlockLayout.h"
#include "ui/views/CaretScroll.h"
#include "ui/views/CaretVisibility.h"
#include "ui/views/GlyphStretch.h"
#include "ui/views/Parts.h"
#include "ui/views/RichTextDocumentImpl.h"
#include "ui/views/ViewHost.h"

#include "ui/Canvas.h"
#include "ui/Layer.h"
#include "ui/QtBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QPainter>
#include <QTextBlock>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

void revealCaret(RichTextDocument::Impl& s) { s.scrollY = caretScroll(s.doc, s.cursor, s.scrollY, s.viewHeight); }

// Rows of an editor drawn as one canvas each (in points; whole pixels at any scale).
constexpr double bandHeight = 64;
// Editors up to this height draw in bands; taller ones (unbounded) as one canvas.
constexpr double bandedHeight = 4096;
// How far glyphs may reach past the lines they sit on (accents, descenders, markers).
constexpr double glyphReach = 16;

// The rows of the view that can draw into the rows from `top` to `bottom` of the document: those
// widened by the glyphs' reach.
std::pair<double, double> rowsReaching(const RichTextDocument::Impl& s, double top, double bottom)
{
    return {std::max(s.scrollY, top - glyphReach), std::min(s.scrollY + s.viewHeight, bottom + glyphReach)};
}

// The first block reaching down to `y` (the last block when none does), found by halving the
// blocks: a hit test walks the document's layout from its top.
QTextBlock firstBlockReaching(QTextDocument& doc, double y)
{
    int lo = 0, hi = doc.blockCount() - 1;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (blockBox(doc.findBlockByNumber(mid)).bottom() < y)
            lo = mid + 1;
        else
            hi = mid;
    }
    return doc.findBlockByNumber(lo);
}

// The blocks meeting the document's rows `from` to `to`, top down (the blocks of a plain document
// lie one under the other).
template <typename F>
void forBlocksBetween(RichTextDocument::Impl& s, double from, double to, F each)
{
    if (to < from)
        return;
    // Reading the size finishes the layout, so every block's place is final.
    s.doc.documentLayout()->documentSize();
    for (QTextBlock b = firstBlockReaching(s.doc, from); b.isValid(); b = b.next()) {
        QRectF br = blockBox(b);
        if (br.top() > to)
            break;
        if (br.bottom() >= from)
            each(b, br);
    }
}

// Draws the document's rows from `top` (document points) onto the canvas: what the view shows
// there, the markers beside their blocks, the selection and the caret.
void drawRows(RichTextDocument::Impl& s, Canvas& canvas, double top)
{
    Size size = canvas.size();
    double bottom = top + size.height;
    QPainter& p = canvas.painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0, -top);
    QAbstractTextDocumentLayout::PaintContext ctx;
    // Only what the view shows, and of it what can reach these rows.
    auto [from, to] = rowsReaching(s, top, bottom);
    if (s.viewHeight <= 0 || size.height >= s.viewHeight) {
        from = s.scrollY;
        to = s.scrollY + size.height;
    }
    ctx.clip = QRectF(0, from, size.width, std::max(0.0, to - from));
    ctx.cursorPosition = s.drawsCaret ? s.cursor.position() : -1;
    if (s.cursor.hasSelection()) {
        QAbstractTextDocumentLayout::Selection sel;
        sel.cursor = s.cursor;
        sel.format.setBackground(qcolor(s.accent.opacity(0.3)));
        ctx.selections.append(sel);
    }
    ctx.palette.setColor(QPalette::Text, qcolor(s.accent));
    // One walk over the blocks drawn: they keep their shaping (as `keepShapes` has it) and get
    // their markers, under their text.
    std::vector<QTextBlock> drawn;
    forBlocksBetween(s, from, to, [&](const QTextBlock& b, const QRectF& br) {
        drawn.push_back(b);
        QTextLayout* layout = b.layout();
        if (layout && !layout->cacheEnabled())
            layout->setCacheEnabled(true);
        auto m = s.markers ? s.markers(b.position()) : std::nullopt;
        if (!m || !layout || layout->lineCount() == 0)
            return;
        QTextLine line = layout->lineAt(0);
        auto& shape = s.markerShape(*m);
        double x = b.blockFormat().leftMargin() - m->gap - shape.advance;
        double baseline = br.top() + line.y() + line.ascent();
        p.setPen(qcolor(m->color));
        shape.glyphs.draw(p, QPointF(x, baseline));
    });
    drawBlocks(p, s.doc, drawn, ctx); // a rich document holds blocks alone
    p.restore();
}

// How far the block's glyphs reach above and below its box, kept with its stamp.
std::pair<double, double> inkReach(RichTextDocument::Impl& s, const QTextBlock& b)
{
    stampOf(s, b);
    auto* stamp = static_cast<Stamp*>(b.userData());
    if (stamp->inkWidth != s.width) {
        double above = 0, below = 0;
        if (QTextLayout* layout = b.layout()) {
            QRectF box = layout->boundingRect();
            for (int n = 0; n < layout->lineCount(); ++n)
                for (const QGlyphRun& run : layout->lineAt(n).glyphRuns()) {
                    QRectF ink = inkOf(run);
                    above = std::max(above, box.top() - ink.top());
                    below = std::max(below, ink.bottom() - box.bottom());
                }
        }
        stamp->inkWidth = s.width;
        stamp->inkAbove = above;
        stamp->inkBelow = below;
    }
    return {stamp->inkAbove, stamp->inkBelow};
}

// What antialiasing and emboldening add around the glyphs' outlines.
constexpr double inkMargin = 2;

// What the band keys read of a block the view shows, read once for all the bands it meets.
struct BlockSeen {
    QTextBlock block;
    QRectF box;
    QString preedit;
    std::optional<RichMarker> marker;
    std::optional<std::pair<double, double>> ink; // the rows its glyphs and marker cover, once asked
};

std::vector<BlockSeen> blocksSeen(RichTextDocument::Impl& s)
{
    std::vector<BlockSeen> seen;
    forBlocksBetween(s, s.scrollY, s.scrollY + s.viewHeight, [&](const QTextBlock& b, const QRectF& br) {
        QTextLayout* layout = b.layout();
        seen.push_back({b, br, layout ? layout->preeditAreaText() : QString(),
                        s.markers ? s.markers(b.position()) : std::nullopt, std::nullopt});
    });
    return seen;
}

// The rows a block's glyphs and marker cover.
std::pair<double, double> inkRows(RichTextDocument::Impl& s, BlockSeen& seen)
{
    if (!seen.ink) {
        auto [above, below] = inkReach(s, seen.block);
        double top = seen.box.top() - above, bottom = seen.box.bottom() + below;
        QTextLayout* layout = seen.block.layout();
        if (seen.marker && layout && layout->lineCount() > 0) {
            QTextLine line = layout->lineAt(0);
            double baseline = seen.box.top() + line.y() + line.ascent();
            QRectF ink = s.markerShape(*seen.marker).glyphs.ink();
            top = std::min(top, baseline + ink.top());
            bottom = std::max(bottom, baseline + ink.bottom());
        }
        seen.ink = {top, bottom};
    }
    return *seen.ink;
}

// What the rows of a band show: the view's place and look, and each block drawn into them with
// its stamp (which changes with its text and formats), place, marker, input-method text and the
// caret or selection in it. A block beside the rows counts only where its glyphs or its marker
// reach into them: its caret, selection and underlines stay within its box.
RichTextDocument::Impl::BandKey bandKey(RichTextDocument::Impl& s, double top, double height,
                                        std::vector<BlockSeen>& seen)
{
    RichTextDocument::Impl::BandKey key;
    auto& k = key.numbers;
    k = {s.scrollY, s.width, s.viewHeight, top, height, s.drawsCaret ? 1.0 : 0.0, s.accent.red, s.accent.green,
         s.accent.blue, s.accent.alpha};
    int caret = s.drawsCaret ? s.cursor.position() : -1;
    int selFrom = s.cursor.selectionStart(), selTo = s.cursor.selectionEnd();
    auto [from, to] = rowsReaching(s, top, top + height);
    double bottom = top + height;
    for (BlockSeen& b : seen) {
        const QRectF& br = b.box;
        if (br.top() > to)
            break;
        if (br.bottom() < from)
            continue;
        if ((br.bottom() < top || br.top() > bottom) && b.preedit.isEmpty()) {
            auto [inkTop, inkBottom] = inkRows(s, b);
            if (inkBottom + inkMargin < top || inkTop - inkMargin > bottom)
                continue;
        }
        int start = b.block.position(), end = start + b.block.length();
        // Within the block: an edit above moves its text along without changing what it shows.
        k.insert(k.end(), {double(b.block.length()), br.x(), br.y(), br.width(), br.height(), double(stampOf(s, b.block))});
        if (caret >= start && caret < end)
            k.push_back(double(caret - start));
        if (selTo > selFrom && selFrom < end && selTo > start)
            k.insert(k.end(), {double(std::max(selFrom, start) - start), double(std::min(selTo, end) - start)});
        key.preedit += b.preedit;
        key.preedit += QChar(0);
        if (const auto& m = b.marker) {
            key.text += m->text;
            key.text += '\0';
            key.text += m->font.family.value_or(std::string());
            key.text += '\0';
            k.insert(k.end(), {m->gap, m->color.red, m->color.green, m->color.blue, m->color.alpha, m->font.size,
                               double(int(m->font.weight)), double(int(m->font.design)), m->font.italic ? 1.0 : 0.0,
                               m->font.monospacedDigits ? 1.0 : 0.0});
        }
        k.push_back(-1); // the end of a block
    }
    return key;
}

// The bands, one under the other, each as tall as a band or what is left of the view.
struct BandLayout : Layout {
    Size sizeThatFits(Proposal proposal, const std::vector<LayoutSubview>&) override
    {
        return proposal.replacingUnspecified();
    }
    void placeSubviews(Rect bounds, Proposal, const std::vector<LayoutSubview>& subviews) override
    {
        for (std::size_t i = 0; i < subviews.size(); ++i) {
            double y = double(i) * bandHeight;
            double h = std::clamp(bounds.height - y, 0.0, bandHeight);
            subviews[i].place({bounds.minX(), bounds.minY() + std::min(y, bounds.height)}, Alignment::topLeading(),
                              {bounds.width, h});
        }
    }
};

struct RichInputImpl : ViewImpl {
    std::shared_ptr<RichTextDocument> document;
    RichTextHooks hooks;
    double minHeight = 0, maxHeight = 0;

    NodeKind kind() const override { return NodeKind::TextEditor; }

    bool key(Node& n, const KeyPress& k) const
    {
        RichTextDocument& d = *document;
        auto& s = d.impl();
        if (hooks.key && hooks.key(k)) {
            after(n);
            return true;
        }
        QTextCursor& c = s.cursor;
        bool shift = k.modifiers & Qt::ShiftModifier;
        bool ctrl = k.modifiers & Qt::ControlModifier;
        auto mode = shift ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
        auto moveTo = [&](QTextCursor::MoveOperation op) {
            c.movePosition(op, mode);
            if (d.onSelection)
                d.onSelection();
            after(n);
            return true;
        };
        switch (k.key) {
        case Qt::Key_Left: return moveTo(ctrl ? QTextCursor::PreviousWord : QTextCursor::Left);
        case Qt::Key_Right: return moveTo(ctrl ? QTextCursor::NextWord : QTextCursor::Right);
        case Qt::Key_Up: return moveTo(QTextCursor::Up);
        case Qt::Key_Down: return moveTo(QTextCursor::Down);
        case Qt::Key_Home: return moveTo(ctrl ? QTextCursor::Start : QTextCursor::StartOfLine);
        case Qt::Key_End: return moveTo(ctrl ? QTextCursor::End : QTextCursor::EndOfLine);
        case Qt::Key_Backspace:
            d.deletePrevious(ctrl);
            after(n);
            return true;
        case Qt::Key_Delete:
            d.deleteNext();
            after(n);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (ctrl)
                return false; // a shortcut of the window around
            d.insertParagraph();
            after(n);
            return true;
        case Qt::Key_Tab:
            return false;
        default: break;
        }
        if (ctrl) {
            switch (k.key) {
            case Qt::Key_A:
                c.select(QTextCursor::Document);
                if (d.onSelection)
                    d.onSelection();
                after(n);
                return true;
            case Qt::Key_C:
            case Qt::Key_X:
                if (!c.hasSelection())
                    return true;
                if (hooks.copyOwn) {
                    if (auto own = hooks.copyOwn())
                        richClipboardWrite("application/x-ovra-note", *own, d.text(d.selectionStart(), d.selectionEnd()));
                } else {
                    Clipboard::shared().setText(d.text(d.selectionStart(), d.selectionEnd()));
                }
                if (k.key == Qt::Key_X)
                    d.remove(d.selectionStart(), d.selectionEnd());
                after(n);
                return true;
            case Qt::Key_V: {
                auto paste = richClipboardRead("application/x-ovra-note");
                if (paste && !(hooks.paste && hooks.paste(*paste)) && !paste->runs.empty())
                    d.insertRuns(paste->runs);
                after(n);
                return true;
            }
            case Qt::Key_Z:
                if (shift)
                    d.redo();
                else
                    d.undo();
                after(n);
                return true;
            case Qt::Key_Y:
                d.redo();
                after(n);
                return true;
            default: return false;
            }
        }
        if (!k.text.empty() && static_cast<unsigned char>(k.text[0]) >= 0x20 && k.text[0] != 0x7f) {
            d.insertText(k.text);
            if (hooks.typed)
                hooks.typed(k.text);
            after(n);
            return true;
        }
        return false;
    }

    void after(Node& n) const
    {
        revealCaret(document->impl());
        n.host.markDirty(n);
        n.invalidateLayout();
    }

    static bool focused(Node& n)
    {
        for (Node* f = n.host.focused(); f; f = f->parent)
            if (f == &n)
                return true;
        return false;
    }

    Views children(Node& n) const override
    {
        auto doc = document;
        auto& state = doc->impl();
        state.markers = hooks.marker;
        state.drawsCaret =
            focused(n) && envOr(n, caretVisibility.name, CaretVisibility::Visible) == CaretVisibility::Visible;
        // The selection and the caret take the colour of links.
        state.accent = lookOf(*document, 0, 0, true).color;
        double most = std::max(minHeight, maxHeight);
        View canvas = EmptyView();
        if (most > 0 && most <= bandedHeight) {
            std::size_t count = std::size_t(std::ceil(most / bandHeight));
            if (state.bands.size() != count) {
                state.bands.clear();
                state.bandKeys.assign(count, std::nullopt);
                std::weak_ptr<RichTextDocument> weak = doc;
                for (std::size_t i = 0; i < count; ++i)
                    state.bands.push_back(CanvasView([weak, i](Canvas& c, Size) {
                        if (auto d = weak.lock())
                            drawRows(d->impl(), c, d->impl().scrollY + double(i) * bandHeight);
                    }, DrawReach::WithinBounds));
            }
            canvas = CustomLayout(std::make_shared<BandLayout>(), state.bands);
        } else {
            canvas = CanvasView([doc](Canvas& c, Size) { drawRows(doc->impl(), c, doc->impl().scrollY); },
                                DrawReach::WithinBounds); // the editor clips to its frame
        }
        auto spec = std::make_shared<GestureSpec>();
        spec->focusable = true;
        spec->cursor = CursorShape::IBeam;
        Node* self = &n;
        const RichInputImpl* impl = this;
        auto view = n.view.ptr();
        spec->key = n.life.guard([self, impl, view](const KeyPress& k) { return impl->key(*self, k); });
        auto hit = [doc](Point at, Qt::HitTestAccuracy accuracy) {
            auto& s = doc->impl();
            return s.doc.documentLayout()->hitTest(QPointF(at.x, at.y + s.scrollY), accuracy);
        };
        auto clickLink = hooks.clickLink;
        // A hand over links (they open on a click), the I-beam elsewhere. The gesture record owns
        // the callback, so the plain pointer to it stays good while it runs.
        GestureSpec* shape = spec.get();
        spec->continuousHover = [doc, hit, shape, clickLink](std::optional<Point> at) {
            bool overLink = false;
            if (at && clickLink) {
                int exact = hit(*at, Qt::ExactHit);
                overLink = exact >= 0 && doc->shownLinkAt(exact).has_value();
            }
            shape->cursor = overLink ? CursorShape::PointingHand : CursorShape::IBeam;
        };
        spec->press = n.life.guard([doc, self, hit, clickLink](Point at, int clicks, bool extend) {
            auto& s = doc->impl();
            int pos = hit(at, Qt::FuzzyHit);
            if (pos < 0)
                pos = doc->length();
            if (clicks == 1 && !extend && clickLink) {
                int exact = hit(at, Qt::ExactHit);
                if (exact >= 0)
                    if (auto link = doc->shownLinkAt(exact); link && clickLink(*link)) {
                        self->host.markDirty(*self);
                        return;
                    }
            }
            s.cursor.setPosition(pos, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            if (clicks == 2)
                s.cursor.select(QTextCursor::WordUnderCursor);
            else if (clicks >= 3)
                s.cursor.select(QTextCursor::BlockUnderCursor);
            if (doc->onSelection)
                doc->onSelection();
            self->host.markDirty(*self);
        });
        spec->pressMoved = n.life.guard([doc, self, hit](Point at) {
            int pos = hit(at, Qt::FuzzyHit);
            if (pos >= 0) {
                doc->impl().cursor.setPosition(pos, QTextCursor::KeepAnchor);
                if (doc->onSelection)
                    doc->onSelection();
                self->host.markDirty(*self);
            }
        });
        auto typed = hooks.typed;
        spec->inputMethod = n.life.guard([doc, self, impl, view, typed](const std::string& preedit, const std::string& commit) {
            auto& s = doc->impl();
            if (!commit.empty()) {
                doc->insertText(commit);
                if (typed)
                    typed(commit);
            }
            QTextBlock block = s.cursor.block();
            s.preedit = preedit;
            block.layout()->setPreeditArea(s.cursor.position() - block.position(), q(preedit));
            s.doc.markContentsDirty(block.position(), block.length());
            impl->after(*self);
        });
        return {withGestures(canvas, spec, NodeKind::TextInputArea)};
    }

    Size measure(Node& n, Proposal p) const override
    {
        (void)n;
        auto& s = document->impl();
        double w = p.width.value_or(240);
        // Narrower, the text wraps into at least as many lines: one that fills the largest height
        // at the width it is laid out at fills it at any narrower one, and a long note is not laid
        // out again at a width a parent once asked about (and at its own width after).
        double most = std::max(minHeight, maxHeight);
        if (s.width >= 0 && w < s.width && std::isfinite(most) && std::ceil(s.doc.size().height()) >= most)
            return {w, most};
        if (s.width != w) {
            s.doc.setTextWidth(w);
            s.width = w;
        }
        double h = std::ceil(s.doc.size().height());
        return {w, std::clamp(h, minHeight, std::max(minHeight, maxHeight))};
    }
    void place(Node& n, Size size) const override
    {
        auto& s = document->impl();
        if (s.width != size.width) {
            s.doc.setTextWidth(size.width);
            s.width = size.width;
        }
        s.viewHeight = size.height;
        revealCaret(s);
        for (auto& c : n.children)
            c->place({0, 0, size.width, size.height});
    }
    void render(Node& n) const override
    {
        n.layer->setMasksToBounds(true);
        // The bands whose rows show something else draw again; the others keep their pixels.
        auto& s = document->impl();
        if (s.bands.empty())
            return;
        Node* holder = &n;
        while (holder->children.size() == 1)
            holder = holder->children[0].get();
        if (holder->children.size() != s.bands.size())
            return;
        std::vector<BlockSeen> seen = blocksSeen(s);
        for (std::size_t i = 0; i < s.bands.size(); ++i) {
            Node& band = *holder->children[i];
            auto key = bandKey(s, double(i) * bandHeight + s.scrollY, band.frame.height, seen);
            if (s.bandKeys[i] == key)
                continue;
            s.bandKeys[i] = std::move(key);
            if (band.layer && !band.fresh)
                band.layer->setNeedsDisplay();
        }
    }
};

} // namespace

View RichTextInput(std::shared_ptr<RichTextDocument> document, RichTextHooks hooks, double minHeight, double maxHeight)
{
    auto v = std::make_shared<RichInputImpl>();
    v->document = std::move(document);
    v->hooks = std::move(hooks);
    v->minHeight = minHeight;
    v->maxHeight = maxHeight;
    return View(v);
}

} // namespace ovra
