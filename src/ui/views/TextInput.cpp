/*
 * Implements single-line fields, multi-line editors and secure fields with one view type backed by
 * a QTextDocument. The view value only describes the input; document, caret, scroll and metrics
 * sit in an EditorState kept in the node's runtime, which the drawing and input closures share. A
 * rebuild pulls the bound text into the document, while typing, pasting and input-method commits
 * change the document first and then push its text to the binding. The last text exchanged is
 * remembered, so the rebuild that follows an edit doesn't reset the caret or undo history. Layout
 * sets wrapping and view size, on which scrolling to the caret depends.
 */
#include "ui/views/TextInput.h"

#include "platform/Clipboard.h"
#include "ui/views/CaretScroll.h"
#include "ui/views/CaretVisibility.h"
#include "ui/views/ControlTint.h"
#include "ui/views/DocumentCanvas.h"

#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include "ui/Canvas.h"
#include "ui/Layer.h"
#include "ui/QtBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ovra {

// Unset by default, so a reader picks its own fallback; the inputs below use 0x3d7eff for the
// selection.
const EnvironmentKey<std::optional<Color>> controlTint{"controlTint", std::nullopt};
const EnvironmentKey<CaretVisibility> caretVisibility{"caretVisibility", CaretVisibility::Visible};


namespace {

// One node's editing state, made by state(). The cursor is bound to `doc`, so `doc` has to be
// declared before it. `lastText` is the text last exchanged with the binding, and `width` is the
// wrapping width last set on the document, -1 until there is one.
struct EditorState {
    QTextDocument doc;
    QTextCursor cursor{&doc};
    std::string preedit;
    std::string lastText;
    Node* node = nullptr;
    Font font;
    double width = -1;
    bool fontSet = false;
    // Editors scroll down and fields across to keep the caret in view.
    double scrollY = 0, scrollX = 0;
    // The size from the last place(), zero before it; revealCaret() scrolls against these.
    double viewHeight = 0, viewWidth = 0;
    bool multiline = false;
    bool secure = false;
    // A secure field shows and hit-tests this: one bullet per character (made for secure fields only).
    std::unique_ptr<QTextDocument> masked;
    // Keeps the font beside its measurements, so a font change shows that they are stale.
    struct Metrics {
        Font font;
        double height = 0, lineSpacing = 0;
    };
    std::optional<Metrics> metrics;
};

// The surfaces layers draw on, all of 72 dpi: documents laid out for the screen would take a
// point of the font for more than a point of layer space (13 points typed as 17).
QPaintDevice* layerDevice()
{
    // Static because the document layouts hold on to this pointer after the call.
    static QImage device = makeSurface(1, 1);
    return &device;
}

// What is drawn and hit-tested: the text itself, or as many bullets for a secure field (positions
// match one to one).
QTextDocument& shown(EditorState& s)
{
    if (!s.secure)
        return s.doc;
    // characterCount() includes the closing paragraph separator: "abc" counts 4, which gives 3
    // bullets.
    int n = s.doc.characterCount() - 1;
    if (!s.masked) {
        s.masked = std::make_unique<QTextDocument>();
        s.masked->documentLayout()->setPaintDevice(layerDevice());
        s.masked->setDocumentMargin(0);
        s.masked->setUndoRedoEnabled(false);
        if (s.fontSet)
            s.masked->setDefaultFont(s.font.qt());
    }
    // Bullets are alike, so a text of equal length needs no new mask. Reading through shown() is
    // what brings the mask up to date after an edit.
    if (s.masked->characterCount() - 1 != n)
        s.masked->setPlainText(QString(n, QChar(0x2022)));
    return *s.masked;
}

// The length is passed along, so a zero byte inside the text doesn't end it.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string u(const QString& s)
{
    // The bytes need a named owner until the string has copied them.
    QByteArray b = s.toUtf8();
    return {b.constData(), size_t(b.size())};
}

// User-perceived characters (grapheme clusters), as limits count them.
size_t graphemes(const QString& s)
{
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    size_t n = 0;
    // toNextBoundary() gives -1 past the end. For "ab" it returns 1, 2, -1, which counts 2; an
    // empty string counts 0.
    while (f.toNextBoundary() > 0)
        ++n;
    return n;
}

// The first `count` user-perceived characters.
QString firstGraphemes(const QString& s, size_t count)
{
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    qsizetype end = 0;
    // Stops early when the text has fewer characters than asked for, and then returns the whole of
    // it. Cutting at a boundary keeps an emoji or accented letter made of several code units in
    // one piece.
    for (size_t i = 0; i < count; ++i) {
        qsizetype next = f.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return s.left(end);
}

QColor qcolor(const Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

// Scrolls an editor so the caret's line is in view, a field so the caret is.
void revealCaret(EditorState& s)
{
    if (s.multiline) {
        s.scrollY = caretScroll(s.doc, s.cursor, s.scrollY, s.viewHeight);
        return;
    }
    // The edit cursor belongs to `doc`, while a secure field scrolls by its bullets, so the caret
    // is rebuilt on the shown document. The last valid position is characterCount() - 1.
    QTextCursor caret(&shown(s));
    caret.setPosition(std::min(s.cursor.position(), caret.document()->characterCount() - 1));
    s.scrollX = caretScrollX(shown(s), caret, s.scrollX, s.viewWidth);
}

// The text position under a point of the view, for its scroll.
int positionAt(EditorState& s, Point at, Qt::HitTestAccuracy accuracy)
{
    // The scroll turns view coordinates into document ones: a click at x 10 with scrollX 50 tests
    // x 60.
    return shown(s).documentLayout()->hitTest(QPointF(at.x + s.scrollX, at.y + s.scrollY), accuracy);
}

// The description behind the three kinds of input. Its methods are const and keep what changes in
// the node's EditorState, so a rebuild can replace this value without losing the caret or undo
// history.
struct TextInputImpl : ViewImpl {
    std::string placeholder;
    Binding<std::string> text;
    std::function<void()> submit;
    bool multiline;
    bool secure = false;
    // Lines the editor grows between, whatever height it is offered; none: it takes the height.
    std::optional<std::pair<int, int>> lines;
    NodeKind kind() const override
    {
        // `multiline` is tested first and decides over `secure`. state() derives its flags from
        // the resulting kind.
        return multiline ? NodeKind::TextEditor : secure ? NodeKind::SecureField : NodeKind::TextField;
    }

    // The font's line metrics, measured once per font.
    static const EditorState::Metrics& metricsOf(EditorState& s)
    {
        if (!s.metrics || !(s.metrics->font == s.font)) {
            // Measured against the same 72 dpi device as the documents, so heights here agree with
            // their layout.
            QFontMetricsF m(s.font.qt(), layerDevice());
            s.metrics = EditorState::Metrics{s.font, m.height(), m.lineSpacing()};
        }
        return *s.metrics;
    }

    // Finds the node's editor state, making it on first use. It is held by shared_ptr so that
    // closures can share it. The node pointer and the kind flags are refreshed on each call, so
    // callers don't depend on what an earlier view left there.
    static EditorState& state(Node& n)
    {
        // Null when the runtime is empty or holds another type; either way a new state takes its
        // place.
        auto* s = std::any_cast<std::shared_ptr<EditorState>>(&n.runtime);
        if (!s) {
            auto st = std::make_shared<EditorState>();
            // Set before text goes in, so the first layout already uses layer units.
            st->doc.documentLayout()->setPaintDevice(layerDevice());
            st->doc.setDocumentMargin(0);
            st->doc.setUndoRedoEnabled(true);
            n.runtime = st;
            s = std::any_cast<std::shared_ptr<EditorState>>(&n.runtime);
        }
        (*s)->node = &n;
        (*s)->secure = n.kind == NodeKind::SecureField;
        (*s)->multiline = n.kind == NodeKind::TextEditor;
        return **s;
    }

    // Walks up from the focused node, because the node that takes focus is the gesture area
    // beneath this one.
    bool focused(Node& n) const
    {
        for (Node* f = n.host.focused(); f; f = f->parent)
            if (f == &n)
                return true;
        return false;
    }

    // Ends an edit: scrolls to the caret, asks for repaint and layout, then publishes the text.
    // `lastText` must be set before the binding, or the rebuild caused by text.set() would take
    // the edit for an outside change, move the caret to the end and drop the undo history.
    void changed(Node& n, EditorState& s) const
    {
        revealCaret(s);
        std::string now = u(s.doc.toPlainText());
        s.lastText = now;
        n.host.markDirty(n);
        n.invalidateLayout();
        text.set(now);
    }

    static std::optional<size_t> limitOf(const Node& n)
    {
        return envOr<std::optional<size_t>>(n, "characterLimit", std::nullopt);
    }

    // Inserts at the caret what fits under the character limit (all of it without one).
    static void insert(Node& n, QTextCursor& c, const QString& t)
    {
        auto limit = limitOf(n);
        if (!limit) {
            c.insertText(t);
            return;
        }
        QString all = c.document()->toPlainText();
        // The selection is about to be replaced, so it doesn't count. With limit 10, 8 characters
        // and 3 of them selected, 5 are kept and 5 more fit; a paste of 7 loses its last 2. The
        // comparison keeps the unsigned subtraction from wrapping when the text is already over
        // the limit.
        size_t kept = graphemes(all) - graphemes(c.selectedText());
        size_t room = kept < *limit ? *limit - kept : 0;
        QString fits = firstGraphemes(t, room);
        // With no room left, inserting an empty string still deletes the selection, as typing over
        // it would.
        if (!fits.isEmpty() || c.hasSelection())
            c.insertText(fits);
    }

    // Returns true when the key is used up here and false to let it go on. Named keys are matched
    // first, then Ctrl shortcuts, then printable text, so an unknown Ctrl combination can't end up
    // inserted as text.
    bool key(Node& n, const KeyPress& k) const
    {
        EditorState& s = state(n);
        QTextCursor& c = s.cursor;
        bool shift = k.modifiers & Qt::ShiftModifier;
        bool ctrl = k.modifiers & Qt::ControlModifier;
        auto mode = shift ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
        // A secure field tells nothing of its words and keeps its text off the clipboard.
        auto previousWord = secure ? QTextCursor::StartOfLine : QTextCursor::PreviousWord;
        auto nextWord = secure ? QTextCursor::EndOfLine : QTextCursor::NextWord;
        // Moves change no text, so they scroll and repaint without touching the binding. With
        // Shift the anchor stays and the selection grows.
        auto moveTo = [&](QTextCursor::MoveOperation op) {
            c.movePosition(op, mode);
            revealCaret(s);
            n.host.markDirty(n);
            return true;
        };
        // Wraps a text change so that changed() follows it. It runs even if `fn` altered nothing,
        // such as Backspace at the start, so the binding can be set to the text it already has.
        auto edit = [&](const std::function<void()>& fn) {
            fn();
            changed(n, s);
            return true;
        };
        switch (k.key) {
        case Qt::Key_Left: return moveTo(ctrl ? previousWord : QTextCursor::Left);
        case Qt::Key_Right: return moveTo(ctrl ? nextWord : QTextCursor::Right);
        // With one line there is no line above or below, so Up and Down go to the ends of the
        // text.
        case Qt::Key_Up: return moveTo(multiline ? QTextCursor::Up : QTextCursor::Start);
        case Qt::Key_Down: return moveTo(multiline ? QTextCursor::Down : QTextCursor::End);
        case Qt::Key_Home: return moveTo(ctrl ? QTextCursor::Start : QTextCursor::StartOfLine);
        case Qt::Key_End: return moveTo(ctrl ? QTextCursor::End : QTextCursor::EndOfLine);
        case Qt::Key_Backspace:
            return edit([&] {
                // Ctrl extends a selection back over the word, and deletePreviousChar() then
                // removes that selection: "hello world" becomes "hello ". An existing selection is
                // removed as it is. In a secure field the deletion reaches back to the start of
                // the line.
                if (!c.hasSelection() && ctrl)
                    c.movePosition(previousWord, QTextCursor::KeepAnchor);
                c.deletePreviousChar();
            });
        case Qt::Key_Delete: return edit([&] { c.deleteChar(); });
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (ctrl)
                return false; // a shortcut of the window around (Ctrl+Return is "Done")
            if (!multiline) {
                // Without a submit action the key goes on (to a default button).
                if (!submit)
                    return false;
                submit();
                return true;
            }
            return edit([&] {
                // A new paragraph counts as one character. At limit 5 with 5 characters Return
                // adds nothing, but with one of them selected 4 remain and the break replaces it.
                auto limit = limitOf(n);
                if (!limit || graphemes(s.doc.toPlainText()) - graphemes(c.selectedText()) < *limit)
                    c.insertBlock();
            });
        case Qt::Key_Tab:
            return false; // focus moves elsewhere
        default: break;
        }
        if (ctrl) {
            Clipboard& clip = Clipboard::shared();
            switch (k.key) {
            case Qt::Key_A:
                c.select(QTextCursor::Document);
                revealCaret(s);
                n.host.markDirty(n);
                return true;
            case Qt::Key_C:
                // Qt separates paragraphs in selectedText() with U+2029; the clipboard gets
                // ordinary newlines.
                if (c.hasSelection() && !secure)
                    clip.setText(u(c.selectedText().replace(QChar::ParagraphSeparator, '\n')));
                return true;
            case Qt::Key_X:
                // Returns true although nothing is cut, so the shortcut doesn't travel on to
                // another handler.
                if (!c.hasSelection() || secure)
                    return true;
                clip.setText(u(c.selectedText().replace(QChar::ParagraphSeparator, '\n')));
                return edit([&] { c.removeSelectedText(); });
            case Qt::Key_V: {
                QString t = q(clip.text());
                // A field holds one line: "a\r\nb" is pasted as "a b".
                if (!multiline)
                    t.replace('\n', ' ').remove('\r');
                return edit([&] { insert(n, c, t); });
            }
            case Qt::Key_Z:
                // Passing the cursor lets Qt move the caret to where the undone or redone edit
                // took place.
                return edit([&] {
                    if (shift)
                        s.doc.redo(&c);
                    else
                        s.doc.undo(&c);
                });
            case Qt::Key_Y: return edit([&] { s.doc.redo(&c); });
            default: return false;
            }
        }
        // Leaves out control characters and DEL. The unsigned cast matters because UTF-8 bytes
        // from 0x80 up are negative where char is signed, which would reject "é" (first byte
        // 0xC3).
        if (!k.text.empty() && static_cast<unsigned char>(k.text[0]) >= 0x20 && k.text[0] != 0x7f) {
            QString t = q(k.text);
            return edit([&] { insert(n, c, t); });
        }
        return false;
    }

    // Brings the document in line with the binding, font and environment, then returns a canvas
    // wrapped in the input handlers. Text has to be taken before the font and scroll steps, which
    // work on the document as it then stands.
    Views children(Node& n) const override
    {
        EditorState& s = state(n);
        // An unset binding reads as empty text.
        std::string current = text ? text.get() : std::string();
        if (auto limit = limitOf(n); limit && current != s.lastText) {
            // A longer value from outside keeps its first characters, and the owner learns it.
            QString all = q(current);
            if (graphemes(all) > *limit) {
                // The cut value may equal what the document already holds: with limit 5 and
                // "abcde" shown, an outside "abcdef" is cut back to "abcde". Then nothing is taken
                // and the caret stays put.
                current = u(firstGraphemes(all, *limit));
                text.set(current);
            }
        }
        bool taken = current != s.lastText;
        if (taken) {
            // Changed from outside: take it (the undo history starts again).
            s.doc.setPlainText(q(current));
            // A fresh cursor drops the old selection along with the old text.
            s.cursor = QTextCursor(&s.doc);
            s.cursor.movePosition(QTextCursor::End);
            s.lastText = current;
        }
        Font font = envOr<Font>(n, "font", Font::system(13));
        // `fontSet` covers the first pass, when the requested font may equal the
        // default-constructed one without having been applied to the document.
        if (!(font == s.font) || !s.fontSet) {
            // Setting the font lays the whole document out again: only when it changes.
            s.font = font;
            s.fontSet = true;
            s.doc.setDefaultFont(s.font.qt());
            // The mask is a separate document and needs the font too; one made later gets it in
            // shown().
            if (s.masked)
                s.masked->setDefaultFont(s.font.qt());
            taken = true;
        }
        if (taken && !s.multiline)
            revealCaret(s); // the caret at the new text's end, or where the new font puts it
        Paint fg = envOr<Paint>(n, "foreground", Paint(Color::black()));
        // Text takes a plain colour; other kinds of paint fall back to black.
        Color color = fg.kind == Paint::Kind::Solid ? fg.color : Color::black();
        Color tint = envOr<std::optional<Color>>(n, controlTint.name, std::nullopt).value_or(Color::hex(0x3d7eff));
        bool hasFocus = focused(n);
        bool drawsCaret = hasFocus && envOr(n, caretVisibility.name, CaretVisibility::Visible) == CaretVisibility::Visible;
        auto st = std::any_cast<std::shared_ptr<EditorState>>(n.runtime);
        std::string ph = placeholder;
        // Colours, focus and placeholder are fixed here until the next rebuild, while text, caret
        // and scroll are read through `st` when painting. That is why a caret move needs no more
        // than markDirty().
        View canvas = CanvasView([st, color, tint, hasFocus, drawsCaret, ph](Canvas& canvas, Size) {
            QPainter& p = canvas.painter();
            EditorState& s = *st;
            QTextDocument& doc = shown(s);
            // Composing text isn't part of the document, which stays empty meanwhile, so the
            // preedit is checked as well to hide the placeholder.
            if (s.doc.isEmpty() && s.preedit.empty() && !ph.empty()) {
                TextStyle style;
                style.font = s.font;
                style.fill = color.opacity(0.45);
                style.lineLimit = 1;
                canvas.drawText(ph, style, {0, 0, canvas.size().width, canvas.size().height});
            }
            QAbstractTextDocumentLayout::PaintContext ctx;
            ctx.palette.setColor(QPalette::Text, qcolor(color));
            p.translate(-s.scrollX, -s.scrollY);
            // In document coordinates, after the shift above: scrollX 50 and width 200 show x 50
            // to 250.
            ctx.clip = QRectF(s.scrollX, s.scrollY, canvas.size().width, canvas.size().height); // only what shows
            // -1 draws no caret.
            ctx.cursorPosition = drawsCaret ? s.cursor.position() : -1;
            if (s.cursor.hasSelection()) {
                QAbstractTextDocumentLayout::Selection sel;
                // The selection must be on the document being drawn, which for a secure field is
                // the mask. Setting the anchor first and then the position with KeepAnchor
                // preserves its direction.
                sel.cursor = QTextCursor(&doc);
                sel.cursor.setPosition(s.cursor.anchor());
                sel.cursor.setPosition(s.cursor.position(), QTextCursor::KeepAnchor);
                sel.format.setBackground(qcolor(tint.opacity(hasFocus ? 0.35 : 0.18)));
                ctx.selections.append(sel);
            }
            p.setRenderHint(QPainter::Antialiasing);
            keepShapes(doc, ctx.clip.top(), ctx.clip.bottom());
            doc.documentLayout()->draw(&p, ctx);
            p.translate(s.scrollX, s.scrollY);
        }, DrawReach::WithinBounds); // the field clips to its frame
        auto spec = std::make_shared<GestureSpec>();
        spec->focusable = true;
        spec->cursor = CursorShape::IBeam;
        Node* self = &n;
        const TextInputImpl* impl = this;
        auto view = n.view.ptr(); // keeps impl alive with the closures
        // The field's description lives in the view value, which may outlive this node.
        spec->key = n.life.guard([self, impl, view](const KeyPress& k) { return impl->key(*self, k); });
        // Places the caret, or extends the selection from its anchor, then widens it by click
        // count: two take the word, three or more the paragraph in an editor and the whole text in
        // a field. A secure field selects everything on two, since a word selection would show
        // where words end. The text is unchanged, so the binding isn't set.
        spec->press = n.life.guard([st, self](Point at, int clicks, bool extend) {
            int pos = positionAt(*st, at, Qt::FuzzyHit);
            // A point that hits no text puts the caret at the end.
            if (pos < 0)
                pos = st->doc.characterCount() - 1;
            st->cursor.setPosition(pos, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            if (clicks == 2 && st->secure)
                st->cursor.select(QTextCursor::Document);
            else if (clicks == 2)
                st->cursor.select(QTextCursor::WordUnderCursor);
            else if (clicks >= 3)
                st->cursor.select(multilineOf(*self) ? QTextCursor::BlockUnderCursor : QTextCursor::Document);
            revealCaret(*st);
            self->host.markDirty(*self);
        });
        // Keeps the anchor set by the press, so the selection runs from there to the pointer. A
        // point without a text position is ignored.
        spec->pressMoved = n.life.guard([st, self](Point at) {
            int pos = positionAt(*st, at, Qt::FuzzyHit);
            if (pos >= 0) {
                // Dragged past an edge, the text follows the caret.
                st->cursor.setPosition(pos, QTextCursor::KeepAnchor);
                revealCaret(*st);
                self->host.markDirty(*self);
            }
        });
        // Committed text enters the document under the character limit and is published by
        // changed(). Composing text lives in the block's layout alone, so it isn't counted,
        // published or undoable.
        spec->inputMethod = n.life.guard([st, self, impl, view](const std::string& preedit, const std::string& commit) {
            QTextBlock block = st->cursor.block();
            if (!commit.empty()) {
                insert(*self, st->cursor, q(commit));
                // The commit may have moved the caret into another block, so the block is looked
                // up again.
                block = st->cursor.block();
            }
            st->preedit = preedit;
            // The position is relative to the block: caret 12 in a block starting at 10 gives 2.
            // An empty preedit clears the previous composition.
            block.layout()->setPreeditArea(st->cursor.position() - block.position(), q(preedit));
            // Makes the document lay the block out again, so the caret is then revealed against
            // the new line.
            st->doc.markContentsDirty(block.position(), block.length());
            if (!commit.empty()) {
                impl->changed(*self, *st);
            } else {
                revealCaret(*st);
                self->host.markDirty(*self);
            }
        });
        return {withGestures(canvas, spec, NodeKind::TextInputArea)};
    }

    static bool multilineOf(const Node& n) { return n.kind == NodeKind::TextEditor; }

    // A field is one line high and takes the width offered. An editor wraps its text to the width,
    // 240 if none is offered, and takes its height from the line range, the offered height or the
    // text, in that order.
    Size measure(Node& n, Proposal p) const override
    {
        EditorState& s = state(n);
        const EditorState::Metrics& m = metricsOf(s);
        if (!multiline) {
            // The text's own width is asked only when no width is offered.
            if (p.width)
                return {*p.width, std::ceil(m.height)};
            // -1 turns wrapping off, so idealWidth() is the length of the line; 120 is the least
            // width asked for.
            shown(s).setTextWidth(-1);
            return {std::max(120.0, std::ceil(shown(s).idealWidth())), std::ceil(m.height)};
        }
        double w = p.width.value_or(240);
        // Setting the width lays the text out again, so an equal width is skipped.
        if (s.width != w) {
            s.doc.setTextWidth(w);
            s.width = w;
        }
        double h = std::ceil(s.doc.size().height());
        if (lines) {
            double line = m.lineSpacing;
            // With a line spacing of 16 and a range of 2 to 5, the height stays between 32 and 80;
            // text 100 high gets 80 and scrolls.
            return {w, std::clamp(h, std::ceil(line * lines->first), std::ceil(line * lines->second))};
        }
        // Given a height, the editor keeps to it and scrolls; otherwise it grows with its text.
        return {w, p.height ? *p.height : std::max(h, m.height)};
    }
    // The final size may differ from the one measured, so an editor is wrapped again when the
    // width does. This and storing the view size come before revealCaret(), which needs both. An
    // unchanged size leaves the scroll alone.
    void place(Node& n, Size size) const override
    {
        EditorState& s = state(n);
        if (multiline && s.width != size.width) {
            s.doc.setTextWidth(size.width);
            s.width = size.width;
        }
        if (s.viewHeight != size.height || s.viewWidth != size.width) {
            s.viewHeight = size.height;
            s.viewWidth = size.width;
            revealCaret(s);
        }
        for (auto& c : n.children)
            c->place({0, 0, size.width, size.height});
    }
    // Scrolled text reaches past the frame, and the mask cuts it off there.
    void render(Node& n) const override { n.layer->setMasksToBounds(true); }
};

// Fills in the description for the public constructors below. `multiline` has no default in the
// struct and must be set here.
View makeInput(std::string placeholder, Binding<std::string> text, std::function<void()> submit, bool multiline,
               bool secure = false, std::optional<std::pair<int, int>> lines = std::nullopt)
{
    auto v = std::make_shared<TextInputImpl>();
    v->lines = lines;
    v->secure = secure;
    v->placeholder = std::move(placeholder);
    v->text = std::move(text);
    v->submit = std::move(submit);
    v->multiline = multiline;
    return View(v);
}

} // namespace

// Without `onSubmit`, Return isn't consumed and goes on to whatever handles it next.
View TextField(std::string placeholder, Binding<std::string> text, std::function<void()> onSubmit)
{
    return makeInput(std::move(placeholder), std::move(text), std::move(onSubmit), false);
}

// Has no submit action: Return starts a new paragraph, and Ctrl+Return is passed on.
View TextEditor(Binding<std::string> text, std::string placeholder)
{
    return makeInput(std::move(placeholder), std::move(text), {}, true);
}

View TextEditor(Binding<std::string> text, std::string placeholder, int minLines, int maxLines)
{
    // Keeps 1 <= lo <= hi, as std::clamp in measure() needs its bounds in order: (0, 0) becomes 1
    // to 1 and (3, 2) becomes 3 to 3.
    int lo = std::max(1, minLines);
    return makeInput(std::move(placeholder), std::move(text), {}, true, false, std::make_pair(lo, std::max(lo, maxLines)));
}

// Edits like a text field, but the binding carries the real text while drawing and hit-testing use
// the bullets.
View SecureField(std::string placeholder, Binding<std::string> text, std::function<void()> onSubmit)
{
    return makeInput(std::move(placeholder), std::move(text), std::move(onSubmit), false, true);
}

} // namespace ovra
