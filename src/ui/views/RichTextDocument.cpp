/*
 * Keeps rich text in a QTextDocument, where each paragraph's kind and each character's style and
 * link are the meaning, and fonts, colours and margins are derived from them. Changes go through
 * edit, which gathers the touched range, lets normalise rebuild the look of those paragraphs, and
 * then tells the owner. The rebuild happens inside the same undo step, so undo and redo restore
 * meaning and look together. Reading methods return the held meaning, except those named for what
 * is shown. Stamps and a revision number let callers notice what changed.
 */
#include "ui/views/RichTextInput.h"

#include "ui/views/BlockLayout.h"
#include "ui/views/RichTextDocumentImpl.h"

#include "ui/QtBridge.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace ovra {

// Shapes a marker once per text and font, then finds it by a linear search. The reference lasts no
// longer than the next call, which may empty the cache.
RichTextDocument::Impl::MarkerShape& RichTextDocument::Impl::markerShape(const RichMarker& m)
{
    for (MarkerShape& shape : markerShapes)
        if (shape.text == m.text && shape.font == m.font)
            return shape;
    // At 64 entries the whole cache is dropped, which bounds it without tracking use; shapes still
    // needed are made again on demand.
    constexpr std::size_t keptShapes = 64;
    if (markerShapes.size() >= keptShapes)
        markerShapes.clear();
    // Shaped for the surfaces layers draw on, all of one resolution.
    static QImage device = makeSurface(1, 1);
    QFont f = m.font.qt();
    double advance = QFontMetricsF(f).horizontalAdvance(q(m.text));
    return markerShapes.emplace_back(MarkerShape{m.text, m.font, f, advance, GlyphStretch(q(m.text), f, &device)});
}

// Without a look function everything gets the default RichFormat.
RichFormat lookOf(const RichTextDocument& d, int kind, int style, bool link)
{
    return d.look ? d.look(kind, style, link) : RichFormat{};
}

namespace {

bool sameCharacters(const RichFormat& a, const RichFormat& b)
{
    // Indent and spacing are left out because they belong to the paragraph: two kinds whose
    // characters look alike can share one character format.
    return a.font == b.font && a.color == b.color && a.underline == b.underline && a.strikethrough == b.strikethrough;
}

// A run held with one style and link and drawn with another.
QTextCharFormat charFormat(RichTextDocument& d, int kind, int style, const std::optional<std::string>& link,
                           int shownStyle, const std::optional<std::string>& shownLink)
{
    // The look is asked for on each call and is part of the cache match, so a changed font or
    // colour makes a new format instead of returning a stale one.
    RichFormat f = lookOf(d, kind, shownStyle, bool(shownLink));
    auto& made = d.impl().madeFormats;
    for (const auto& m : made)
        if (m.style == style && m.shownStyle == shownStyle && m.link == link && m.shownLink == shownLink &&
            sameCharacters(m.look, f))
            return m.format;
    QTextCharFormat c;
    c.setFont(f.font.qt(), QTextCharFormat::FontPropertiesAll);
    c.setForeground(qcolor(f.color));
    c.setFontUnderline(f.underline);
    c.setFontStrikeOut(f.strikethrough);
    // The held style is stored beside the look it leads to, since the font alone could not be
    // turned back into it.
    c.setProperty(styleProperty, style);
    if (link) {
        c.setAnchor(true);
        c.setAnchorHref(q(*link));
    }
    // Written just when it differs: held 0 and shown 1 stores 1, while held 1 and shown 1 stores
    // nothing and shownStyleOf falls back to the held style.
    if (shownStyle != style)
        c.setProperty(shownStyleProperty, shownStyle);
    // An empty string records that a held link is drawn as none; a missing property means the held
    // link is also the shown one.
    if (shownLink != link)
        c.setProperty(shownLinkProperty, shownLink ? q(*shownLink) : QString());
    constexpr std::size_t keptFormats = 64;
    if (made.size() >= keptFormats)
        made.clear();
    made.push_back({f, style, shownStyle, link, shownLink, c});
    return c;
}

QTextCharFormat charFormat(RichTextDocument& d, int kind, int style, const std::optional<std::string>& link)
{
    return charFormat(d, kind, style, link, style, link);
}

int shownStyleOf(const QTextCharFormat& f)
{
    // The fallback matters because charFormat leaves the property out when both styles agree.
    return f.hasProperty(shownStyleProperty) ? f.intProperty(shownStyleProperty) : f.intProperty(styleProperty);
}

std::optional<std::string> shownLinkOf(const QTextCharFormat& f)
{
    if (!f.hasProperty(shownLinkProperty))
        return linkOf(f);
    QString link = f.stringProperty(shownLinkProperty);
    if (link.isEmpty())
        return std::nullopt;
    return u(link);
}


} // namespace

QTextBlockFormat blockFormat(const RichTextDocument& d, int kind)
{
    // Margins depend on the kind alone, so the look is asked for with style 0 and no link.
    RichFormat f = lookOf(d, kind, 0, false);
    QTextBlockFormat b;
    b.setLeftMargin(f.indent);
    b.setBottomMargin(f.paragraphSpacing);
    if (f.lineSpacing > 0)
        b.setLineHeight(f.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    // Setting a block format replaces the old one whole, so the kind must be written back with the
    // margins or it would be lost.
    b.setProperty(kindProperty, kind);
    return b;
}


namespace {

// A block without the property reads as kind 0.
int kindOf(const QTextBlock& b) { return b.blockFormat().property(kindProperty).toInt(); }

} // namespace

// The block's stamp, a new one when a change dropped it.
std::uint64_t stampOf(RichTextDocument::Impl& i, QTextBlock b)
{
    auto* stamp = static_cast<Stamp*>(b.userData());
    if (!stamp) {
        // The block owns its stamp and deletes it when another, or null, is set. The counter keeps
        // rising, so a value seen earlier still means the same unchanged paragraph.
        stamp = new Stamp(++i.lastStamp);
        b.setUserData(stamp);
    }
    return stamp->value;
}

RichTextDocument::RichTextDocument() : impl_(std::make_unique<Impl>())
{
    QTextDocument& doc = impl_->doc;
    doc.setDocumentMargin(0);
    doc.setUndoRedoEnabled(true);
    // Every change (edits, undo, redo, formats) drops the stamps of the blocks it touched; a block
    // a split makes starts without one. Qt reports changes only once the document has a layout,
    // here one that lays out again only the blocks a change touched.
    BlockLayout::install(doc);
    QObject::connect(&doc, &QTextDocument::contentsChange, &doc, [&doc](int from, int, int added) {
        // The change covers `added` characters from `from`: from 10 with 5 added, the last one is
        // at 14. A pure removal adds 0, and then the block at `from` alone loses its stamp.
        QTextBlock last = doc.findBlock(from + std::max(0, added - 1));
        for (QTextBlock b = doc.findBlock(from); b.isValid(); b = b.next()) {
            b.setUserData(nullptr);
            if (b == last)
                break;
        }
    });
}

RichTextDocument::~RichTextDocument() = default;

namespace {

// Rebuilds the look of every paragraph that covers [from, to] from its meaning (through `shown`),
// and drops links the owner refuses.
void normalise(RichTextDocument& d, int from, int to)
{
    auto& i = d.impl();
    // The final paragraph separator is counted by Qt, so the last valid position is one less than
    // the count.
    int last = std::max(0, i.doc.characterCount() - 1);
    from = std::clamp(from, 0, last);
    to = std::clamp(to, from, last);
    i.normalising = true;
    QTextBlock b = i.doc.findBlock(from);
    QTextBlock end = i.doc.findBlock(to);
    QTextCursor c(&i.doc);
    while (b.isValid()) {
        int kind = kindOf(b);
        QTextBlockFormat bf = blockFormat(d, kind);
        // Formats are written just where they differ, which keeps needless changes out of the undo
        // step and leaves the stamps of untouched paragraphs in place.
        if (b.blockFormat() != bf) {
            c.setPosition(b.position());
            c.setBlockFormat(bf);
        }
        // What the paragraph holds, fragment by fragment.
        struct Held {
            int start, length;
            QTextCharFormat format;
            int style;
            std::optional<std::string> link;
        };
        // Copied out before anything is written, because setting formats can split or merge the
        // fragments being walked.
        std::vector<Held> held;
        std::vector<RichRun> runs;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            QTextCharFormat cf = f.charFormat();
            std::optional<std::string> link = linkOf(cf);
            // The refused link is dropped from the held copy; the format built from that copy
            // below then takes it out of the document.
            if (link && d.keepLink && !d.keepLink(*link))
                link.reset();
            held.push_back({f.position(), f.length(), cf, cf.property(styleProperty).toInt(), link});
            if (d.shown)
                runs.push_back({u(f.text()), held.back().style, link});
        }
        // What it shows, as ranges of text units from the paragraph's start.
        struct Shown {
            int end;
            int style;
            std::optional<std::string> link;
        };
        std::vector<Shown> shown;
        if (d.shown && !held.empty()) {
            int at = 0;
            for (const RichRun& r : d.shown(kind, runs)) {
                // Ends add up in UTF-16 units, as Qt counts them: runs "ab" and "cde" end at 2 and
                // 5. The total must match the block's length less its separator, or positions
                // would no longer line up.
                at += int(q(r.text).size());
                shown.push_back({at, r.style, r.link});
            }
            if (at != b.length() - 1)
                shown.clear(); // not the same text: drawn as held
        }
        struct Piece {
            int start, length;
            QTextCharFormat format;
        };
        std::vector<Piece> pieces;
        // Moves forward along with the held fragments, which come in text order, so the shown
        // ranges are walked once per paragraph.
        size_t s = 0;
        for (const Held& h : held) {
            int p = h.start;
            while (p < h.start + h.length) {
                int until = h.start + h.length;
                int style = h.style;
                std::optional<std::string> link = h.link;
                if (!shown.empty()) {
                    // Cuts each held fragment at the shown boundaries. For a block at 10 with one
                    // fragment of 5 and shown ends 2 and 5, the first piece is 10 to 12; at 12 the
                    // index moves on and the second is 12 to 15.
                    while (s + 1 < shown.size() && b.position() + shown[s].end <= p)
                        ++s;
                    until = std::min(until, b.position() + shown[s].end);
                    style = shown[s].style;
                    link = shown[s].link;
                }
                QTextCharFormat want = charFormat(d, kind, h.style, h.link, style, link);
                if (h.format != want)
                    pieces.push_back({p, until - p, want});
                p = until;
            }
        }
        for (const Piece& p : pieces) {
            c.setPosition(p.start);
            c.setPosition(p.start + p.length, QTextCursor::KeepAnchor);
            c.setCharFormat(p.format);
        }
        // An empty paragraph has no fragments to carry a look, so its block character format holds
        // the plain one for its kind.
        QTextCharFormat empty = charFormat(d, kind, 0, std::nullopt);
        if (b.charFormat() != empty) {
            c.setPosition(b.position());
            c.setBlockCharFormat(empty);
        }
        if (b == end)
            break;
        b = b.next();
    }
    i.normalising = false;
}

// Marks [from, to] as changed by the edit under way (the document tells only once the step ends).
void touch(RichTextDocument::Impl& i, int from, int to)
{
    // Rises with every touch, so one edit may move it by more than one.
    ++i.revision;
    // Grows one range around all touches, with -1 for none yet: (3, 3) followed by (3, 8) gives 3
    // to 8.
    i.changedFrom = i.changedFrom < 0 ? from : std::min(i.changedFrom, from);
    i.changedTo = std::max(i.changedTo, to);
}

// Runs one edit as an undo step of its own (or of the group around it), rebuilt inside it.
void edit(RichTextDocument& d, const std::function<void(QTextCursor&)>& change)
{
    auto& i = d.impl();
    QTextCursor c = i.cursor;
    // Edits nest through group. The outermost one opens the undo step, rebuilds the look and calls
    // the owner; inner ones add their changes and their touched range.
    bool outer = i.depth == 0;
    if (outer) {
        c.beginEditBlock();
        i.changedFrom = i.changedTo = -1;
    }
    ++i.depth;
    change(c);
    // Inner edits store their cursor here too, and the outermost stores its own last.
    i.cursor = c;
    --i.depth;
    if (!outer)
        return;
    // Must come before endEditBlock: formats written after it would form a separate undo step.
    if (i.changedFrom >= 0)
        normalise(d, i.changedFrom, i.changedTo);
    c.endEditBlock();
    // Remembered before the range is cleared, and the range is cleared before the callbacks, which
    // may start edits of their own.
    bool changed = i.changedFrom >= 0;
    i.changedFrom = i.changedTo = -1;
    if (changed && d.onChange)
        d.onChange();
    // Reported even when nothing changed, since the edit may still have moved the cursor.
    if (d.onSelection)
        d.onSelection();
}

} // namespace

// Replaces the whole content. Neither onChange nor onSelection is called from here, so a caller
// that needs them to run must see to it.
void RichTextDocument::load(const std::vector<RichParagraph>& paragraphs)
{
    auto& i = *impl_;
    ++i.revision;
    i.loading = true;
    i.doc.clear();
    QTextCursor c(&i.doc);
    bool first = true;
    int lastKind = 0;
    for (const auto& p : paragraphs) {
        // A cleared document still has one empty block. The first paragraph takes it over;
        // inserting a block here would leave an empty paragraph at the top.
        if (first)
            c.setBlockFormat(blockFormat(*this, p.kind));
        else
            c.insertBlock(blockFormat(*this, p.kind), charFormat(*this, p.kind, 0, std::nullopt));
        c.setBlockCharFormat(charFormat(*this, p.kind, 0, std::nullopt));
        first = false;
        for (const auto& r : p.runs) {
            std::optional<std::string> link = r.link;
            if (link && keepLink && !keepLink(*link))
                link.reset();
            c.insertText(q(r.text), charFormat(*this, p.kind, r.style, link));
        }
        lastKind = p.kind;
    }
    // The text above is already formatted as held, so the extra pass is needed just when an
    // owner's function may show it differently.
    if (shown)
        normalise(*this, 0, length());
    // Without this, undo could step back through the loading itself.
    i.doc.clearUndoRedoStacks();
    i.loading = false;
    i.cursor = QTextCursor(&i.doc);
    i.cursor.movePosition(QTextCursor::End);
    // Typing goes on from the end of the text: the last paragraph's kind, with plain style and no
    // link.
    typingKind_ = lastKind;
    typingStyle_ = 0;
    typingLink_.reset();
    i.scrollY = 0;
}

std::vector<RichParagraph> RichTextDocument::paragraphs() const { return paragraphs(0, length()); }

namespace {

RichParagraph paragraphOf(const QTextBlock& b, int from, int to)
{
    RichParagraph p;
    p.kind = kindOf(b);
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        QTextFragment f = it.fragment();
        // Cuts the fragment to the range: one at 10 of length 5, asked for from 12 to 20, gives 12
        // to 15, which is 3 units from offset 2.
        int s = std::max(f.position(), from), e = std::min(f.position() + f.length(), to);
        if (e <= s)
            continue;
        QString t = f.text().mid(s - f.position(), e - s);
        RichRun r{u(t), f.charFormat().property(styleProperty).toInt(), linkOf(f.charFormat())};
        // Text that is merely drawn differently lies in separate fragments; equal style and link
        // make it one run again.
        if (!p.runs.empty() && p.runs.back().style == r.style && p.runs.back().link == r.link)
            p.runs.back().text += r.text;
        else
            p.runs.push_back(std::move(r));
    }
    return p;
}

} // namespace

std::vector<RichParagraph> RichTextDocument::paragraphs(int from, int to) const
{
    std::vector<RichParagraph> out;
    QTextBlock b = impl_->doc.findBlock(from);
    // A paragraph starting exactly at `to` is included, with no runs, so a range ending just after
    // a paragraph break keeps that break.
    for (; b.isValid() && b.position() <= to; b = b.next())
        out.push_back(paragraphOf(b, from, to));
    return out;
}

RichParagraph RichTextDocument::paragraph(int index) const
{
    QTextBlock b = impl_->doc.findBlockByNumber(index);
    // An index out of range gives an empty paragraph of the default kind.
    if (!b.isValid())
        return {};
    return paragraphOf(b, b.position(), b.position() + b.length());
}

std::vector<std::uint64_t> RichTextDocument::paragraphStamps() const
{
    auto& i = *impl_;
    std::vector<std::uint64_t> out;
    out.reserve(std::size_t(i.doc.blockCount()));
    // One stamp per paragraph in document order, made here for blocks that lack one. A caller that
    // kept the earlier list can reread just the paragraphs whose stamps differ.
    for (QTextBlock b = i.doc.begin(); b.isValid(); b = b.next())
        out.push_back(stampOf(i, b));
    return out;
}

// Leaves out the final separator, so an empty document has length 0 and the cursor may stand
// anywhere from 0 to this value.
int RichTextDocument::length() const { return impl_->doc.characterCount() - 1; }
int RichTextDocument::position() const { return impl_->cursor.position(); }
int RichTextDocument::anchor() const { return impl_->cursor.anchor(); }

void RichTextDocument::setSelection(int anchor, int position)
{
    int n = length();
    // The anchor is placed first and may lie after the position, which keeps a backwards selection
    // as it was made.
    impl_->cursor.setPosition(std::clamp(anchor, 0, n));
    impl_->cursor.setPosition(std::clamp(position, 0, n), QTextCursor::KeepAnchor);
    if (onSelection)
        onSelection();
}

RichTextDocument::Span RichTextDocument::paragraphAt(int position) const
{
    QTextBlock b = impl_->doc.findBlock(std::clamp(position, 0, length()));
    // The span covers the text without its paragraph separator.
    return {b.position(), b.length() - 1};
}

RichTextDocument::Span RichTextDocument::paragraphsCovering(int from, int to) const
{
    Span a = paragraphAt(from), b = paragraphAt(to);
    // Expects `from` not to lie after `to`, as the result runs from the first paragraph's start to
    // the second one's end.
    return {a.start, b.end() - a.start};
}

int RichTextDocument::paragraphIndexAt(int position) const
{
    return impl_->doc.findBlock(std::clamp(position, 0, length())).blockNumber();
}

int RichTextDocument::kindAt(int position) const { return kindOf(impl_->doc.findBlock(std::clamp(position, 0, length()))); }

int RichTextDocument::styleAt(int position) const
{
    if (position < 0 || position >= length())
        return 0;
    QTextCursor c(&impl_->doc);
    // A Qt cursor reports the format of the character before it, so it is set one past the one
    // asked about.
    c.setPosition(position + 1);
    return c.charFormat().property(styleProperty).toInt();
}

// The format of the character at `position`, when there is one.
static std::optional<QTextCharFormat> formatAt(const QTextDocument& doc, int position)
{
    // A paragraph separator lies in no fragment, so a position on one gives nothing.
    QTextBlock b = doc.findBlock(position);
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        QTextFragment f = it.fragment();
        if (position >= f.position() && position < f.position() + f.length())
            return f.charFormat();
    }
    return std::nullopt;
}

std::optional<std::string> RichTextDocument::linkAt(int position) const
{
    if (position < 0 || position >= length())
        return std::nullopt;
    auto f = formatAt(impl_->doc, position);
    return f ? linkOf(*f) : std::nullopt;
}

std::optional<std::string> RichTextDocument::shownLinkAt(int position) const
{
    if (position < 0 || position >= length())
        return std::nullopt;
    auto f = formatAt(impl_->doc, position);
    return f ? shownLinkOf(*f) : std::nullopt;
}

std::vector<RichParagraph> RichTextDocument::shownParagraphs() const
{
    std::vector<RichParagraph> out;
    for (QTextBlock b = impl_->doc.begin(); b.isValid(); b = b.next()) {
        RichParagraph p;
        p.kind = kindOf(b);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            // Reads the shown style and link, falling back to the held ones where no difference
            // was stored; the kind is the held one.
            RichRun r{u(f.text()), shownStyleOf(f.charFormat()), shownLinkOf(f.charFormat())};
            if (!p.runs.empty() && p.runs.back().style == r.style && p.runs.back().link == r.link)
                p.runs.back().text += r.text;
            else
                p.runs.push_back(std::move(r));
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::string RichTextDocument::text(int from, int to) const
{
    QTextCursor c(&impl_->doc);
    c.setPosition(std::clamp(from, 0, length()));
    c.setPosition(std::clamp(to, 0, length()), QTextCursor::KeepAnchor);
    // Qt marks paragraph breaks in selected text with U+2029, turned into newlines here.
    return u(c.selectedText().replace(QChar::ParagraphSeparator, '\n'));
}

std::vector<RichTextDocument::Range> RichTextDocument::runs(int from, int to) const
{
    std::vector<Range> out;
    for (QTextBlock b = impl_->doc.findBlock(std::max(from, 0)); b.isValid() && b.position() < to; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            int s = std::max(f.position(), from), e = std::min(f.position() + f.length(), to);
            if (e <= s)
                continue;
            Range r{s, e - s, f.charFormat().property(styleProperty).toInt(), linkOf(f.charFormat())};
            // Ranges join just when they touch. Between paragraphs the separator takes one unit,
            // so a run ending at 5 and one starting at 6 stay apart, and no range crosses a
            // paragraph.
            if (!out.empty() && out.back().start + out.back().length == s && out.back().style == r.style &&
                out.back().link == r.link)
                out.back().length += r.length;
            else
                out.push_back(std::move(r));
        }
    }
    return out;
}

void RichTextDocument::setTyping(int kind, int style, std::optional<std::string> link)
{
    // Nothing in the document changes. insertText uses the style and link, while inserted
    // characters take the look of the kind of the paragraph they land in.
    typingKind_ = kind;
    typingStyle_ = style;
    typingLink_ = std::move(link);
    if (onSelection)
        onSelection();
}

void RichTextDocument::insertText(const std::string& text)
{
    insertRuns({{text, typingStyle_, typingLink_}});
}

void RichTextDocument::insertRuns(const std::vector<RichRun>& runs)
{
    edit(*this, [&](QTextCursor& c) {
        c.removeSelectedText();
        int start = c.position();
        // Touched before anything is inserted, so removing a selection still counts as a change
        // when the runs are empty.
        touch(*impl_, start, start);
        for (const auto& r : runs) {
            // Each newline starts a paragraph that inherits the current one's kind: "a\nb\n"
            // splits into "a", "b" and an empty part, which ends in a new empty paragraph.
            QStringList lines = q(r.text).split('\n');
            for (qsizetype n = 0; n < lines.size(); ++n) {
                if (n > 0)
                    c.insertBlock();
                int kind = kindOf(c.block());
                if (!lines[n].isEmpty())
                    c.insertText(lines[n], charFormat(*this, kind, r.style, r.link));
            }
        }
        touch(*impl_, start, c.position());
    });
}

void RichTextDocument::insertParagraph()
{
    edit(*this, [this](QTextCursor& c) {
        // Read first, because inserting the block replaces the selection.
        int start = c.selectionStart();
        c.insertBlock();
        touch(*impl_, start, c.position());
    });
}

void RichTextDocument::deletePrevious(bool word)
{
    edit(*this, [this, word](QTextCursor& c) {
        // Selects back over the word, so the deletion below takes it as a selection. At the very
        // start nothing gets selected and the next test ends the edit untouched.
        if (!c.hasSelection() && word)
            c.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
        if (!c.hasSelection() && c.position() == 0)
            return;
        c.deletePreviousChar();
        // After a deletion one position is enough: if two paragraphs were joined, it lies in the
        // joined one, which is then rebuilt whole.
        touch(*impl_, c.position(), c.position());
    });
}

void RichTextDocument::deleteNext()
{
    edit(*this, [this](QTextCursor& c) {
        // At the end there is no character to delete, and returning before touch keeps onChange
        // from being called.
        if (!c.hasSelection() && c.position() >= length())
            return;
        c.deleteChar();
        touch(*impl_, c.position(), c.position());
    });
}

void RichTextDocument::remove(int from, int to)
{
    edit(*this, [&](QTextCursor& c) {
        // Selecting the range replaces the user's selection, which is not put back; the cursor
        // ends where the text was removed.
        c.setPosition(std::clamp(from, 0, length()));
        c.setPosition(std::clamp(to, 0, length()), QTextCursor::KeepAnchor);
        if (!c.hasSelection())
            return;
        c.removeSelectedText();
        touch(*impl_, c.position(), c.position());
    });
}

void RichTextDocument::mapStyle(int from, int to, const std::function<int(int)>& change)
{
    edit(*this, [&](QTextCursor& c) {
        int p = c.position(), a = c.anchor();
        // runs returns a list made before the first change, and styling does not alter lengths, so
        // its positions and the saved selection stay valid throughout.
        for (const Range& r : runs(from, to)) {
            c.setPosition(r.start);
            c.setPosition(r.start + r.length, QTextCursor::KeepAnchor);
            QTextCharFormat f;
            // Merges the new style alone, leaving the link in place; normalise then derives the
            // font from it. A change that adds 2 turns style 1 into 3.
            f.setProperty(styleProperty, change(r.style));
            c.mergeCharFormat(f);
            touch(*impl_, r.start, r.start + r.length);
        }
        c.setPosition(a);
        c.setPosition(p, QTextCursor::KeepAnchor);
    });
}

void RichTextDocument::setLink(int from, int to, const std::optional<std::string>& link)
{
    edit(*this, [&](QTextCursor& c) {
        int p = c.position(), a = c.anchor();
        for (const Range& r : runs(from, to)) {
            c.setPosition(r.start);
            c.setPosition(r.start + r.length, QTextCursor::KeepAnchor);
            // One format can stand for the whole run because its style and link are equal
            // throughout; differences in look are rebuilt by normalise, which also drops the link
            // if keepLink refuses it.
            QTextCharFormat f = c.charFormat();
            f.setAnchor(bool(link));
            f.setAnchorHref(link ? q(*link) : QString());
            c.setCharFormat(f);
            touch(*impl_, r.start, r.start + r.length);
        }
        c.setPosition(a);
        c.setPosition(p, QTextCursor::KeepAnchor);
    });
}

void RichTextDocument::setStyleAndLink(int from, int to, int style, const std::optional<std::string>& link)
{
    // Grouped so that both changes undo as one step and the owner hears of them once.
    group([&] {
        mapStyle(from, to, [style](int) { return style; });
        setLink(from, to, link);
    });
}

void RichTextDocument::setKind(int from, int to, int kind)
{
    edit(*this, [&](QTextCursor& c) {
        int p = c.position(), a = c.anchor();
        QTextBlock b = impl_->doc.findBlock(std::clamp(from, 0, length()));
        QTextBlock last = impl_->doc.findBlock(std::clamp(to, 0, length()));
        while (b.isValid()) {
            // Changes just the kind within the existing format; normalise sets the margins and
            // characters that follow from it. The paragraph holding `to` is included.
            QTextBlockFormat f = b.blockFormat();
            f.setProperty(kindProperty, kind);
            c.setPosition(b.position());
            c.setBlockFormat(f);
            touch(*impl_, b.position(), b.position() + b.length() - 1);
            if (b == last)
                break;
            b = b.next();
        }
        c.setPosition(a);
        c.setPosition(p, QTextCursor::KeepAnchor);
    });
}

void RichTextDocument::group(const std::function<void()>& edits)
{
    // Holds the nesting depth above zero while the edits run, so each of them skips its own
    // rebuild and callbacks.
    edit(*this, [&](QTextCursor&) { edits(); });
}

void RichTextDocument::undo()
{
    auto& i = *impl_;
    // Qt moves the cursor to where the change was undone. No rebuild is needed, as the derived
    // formats were recorded in the same step.
    i.doc.undo(&i.cursor);
    ++i.revision;
    if (onChange)
        onChange();
    if (onSelection)
        onSelection();
}

void RichTextDocument::redo()
{
    auto& i = *impl_;
    // As with undo, the look comes back with the text, and both callbacks run even if there was
    // nothing to redo.
    i.doc.redo(&i.cursor);
    ++i.revision;
    if (onChange)
        onChange();
    if (onSelection)
        onSelection();
}

// Meant for comparing with an earlier value: touches, loads, undo and redo raise it, while moving
// the selection does not.
std::uint64_t RichTextDocument::revision() const { return impl_->revision; }

} // namespace ovra
