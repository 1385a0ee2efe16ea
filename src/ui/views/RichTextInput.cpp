#include "ui/views/RichTextInput.h"

#include "platform/Clipboard.h"
#include "ui/views/BlockBox.h"
#include "ui/views/BlockDrawing.h"
#include "ui/views/BlockLayout.h"
#include "ui/views/CaretScroll.h"
#include "ui/views/GlyphStretch.h"
#include "ui/views/Parts.h"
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

constexpr int styleProperty = QTextFormat::UserProperty + 1;
constexpr int kindProperty = QTextFormat::UserProperty + 2;
// What is drawn, where it differs from what is held.
constexpr int shownStyleProperty = QTextFormat::UserProperty + 3;
constexpr int shownLinkProperty = QTextFormat::UserProperty + 4;
constexpr qsizetype htmlLimit = 1 << 20;

QString q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string u(const QString& s)
{
    QByteArray b = s.toUtf8();
    return {b.constData(), size_t(b.size())};
}
QColor qcolor(const Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

std::optional<std::string> linkOf(const QTextCharFormat& f)
{
    if (!f.isAnchor() || f.anchorHref().isEmpty())
        return std::nullopt;
    return u(f.anchorHref());
}

} // namespace

struct RichTextDocument::Impl {
    QTextDocument doc;
    QTextCursor cursor{&doc};
    int depth = 0;
    bool normalising = false;
    bool loading = false;
    int changedFrom = -1, changedTo = -1;
    std::uint64_t revision = 0;
    std::uint64_t lastStamp = 0;
    // The view's state.
    std::string preedit;
    double width = -1;
    double scrollY = 0;
    double viewHeight = 0;
    // The markers drawn (a few: bullets and numbers), measured and shaped once per font.
    struct MarkerShape {
        std::string text;
        Font font;
        QFont qfont;
        double advance;
        GlyphStretch glyphs;
    };
    std::vector<MarkerShape> markerShapes;
    MarkerShape& markerShape(const RichMarker& m);
    // The character formats made (a few: one per look, style and link), each made once.
    struct MadeFormat {
        RichFormat look;
        int style, shownStyle;
        std::optional<std::string> link, shownLink;
        QTextCharFormat format;
    };
    std::vector<MadeFormat> madeFormats;
    // What the view draws with, as its last build gave it.
    std::function<std::optional<RichMarker>(int position)> markers;
    bool hasFocus = false;
    Color accent;
    // An editor of bounded height draws in bands of rows, each its own canvas: a keystroke draws
    // again only the bands whose rows changed. The band views stay the same values (the toolkit
    // keeps them), and each band's key says what its rows showed when last drawn.
    struct BandKey {
        std::vector<double> numbers;
        std::string text;
        QString preedit;
        bool operator==(const BandKey&) const = default;
    };
    std::vector<View> bands;
    std::vector<std::optional<BandKey>> bandKeys;
};

RichTextDocument::Impl::MarkerShape& RichTextDocument::Impl::markerShape(const RichMarker& m)
{
    for (MarkerShape& shape : markerShapes)
        if (shape.text == m.text && shape.font == m.font)
            return shape;
    constexpr std::size_t keptShapes = 64;
    if (markerShapes.size() >= keptShapes)
        markerShapes.clear();
    // Shaped for the surfaces layers draw on, all of one resolution.
    static QImage device = makeSurface(1, 1);
    QFont f = m.font.qt();
    double advance = QFontMetricsF(f).horizontalAdvance(q(m.text));
    return markerShapes.emplace_back(MarkerShape{m.text, m.font, f, advance, GlyphStretch(q(m.text), f, &device)});
}

namespace {

RichFormat lookOf(const RichTextDocument& d, int kind, int style, bool link)
{
    return d.look ? d.look(kind, style, link) : RichFormat{};
}

bool sameCharacters(const RichFormat& a, const RichFormat& b)
{
    return a.font == b.font && a.color == b.color && a.underline == b.underline && a.strikethrough == b.strikethrough;
}

// A run held with one style and link and drawn with another.
QTextCharFormat charFormat(RichTextDocument& d, int kind, int style, const std::optional<std::string>& link,
                           int shownStyle, const std::optional<std::string>& shownLink)
{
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
    c.setProperty(styleProperty, style);
    if (link) {
        c.setAnchor(true);
        c.setAnchorHref(q(*link));
    }
    if (shownStyle != style)
        c.setProperty(shownStyleProperty, shownStyle);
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

QTextBlockFormat blockFormat(const RichTextDocument& d, int kind)
{
    RichFormat f = lookOf(d, kind, 0, false);
    QTextBlockFormat b;
    b.setLeftMargin(f.indent);
    b.setBottomMargin(f.paragraphSpacing);
    if (f.lineSpacing > 0)
        b.setLineHeight(f.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    b.setProperty(kindProperty, kind);
    return b;
}

int kindOf(const QTextBlock& b) { return b.blockFormat().property(kindProperty).toInt(); }

// A paragraph's stamp, held by its block until a change report covers the block.
struct Stamp final : QTextBlockUserData {
    explicit Stamp(std::uint64_t value) : value(value) {}
    std::uint64_t value;
    // How far the block's glyphs reach above and below its box, laid out at `inkWidth`.
    double inkWidth = -1;
    double inkAbove = 0, inkBelow = 0;
};

// The block's stamp, a new one when a change dropped it.
std::uint64_t stampOf(RichTextDocument::Impl& i, QTextBlock b)
{
    auto* stamp = static_cast<Stamp*>(b.userData());
    if (!stamp) {
        stamp = new Stamp(++i.lastStamp);
        b.setUserData(stamp);
    }
    return stamp->value;
}

} // namespace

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
        std::vector<Held> held;
        std::vector<RichRun> runs;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            QTextCharFormat cf = f.charFormat();
            std::optional<std::string> link = linkOf(cf);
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
        size_t s = 0;
        for (const Held& h : held) {
            int p = h.start;
            while (p < h.start + h.length) {
                int until = h.start + h.length;
                int style = h.style;
                std::optional<std::string> link = h.link;
                if (!shown.empty()) {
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
    ++i.revision;
    i.changedFrom = i.changedFrom < 0 ? from : std::min(i.changedFrom, from);
    i.changedTo = std::max(i.changedTo, to);
}

// Runs one edit as an undo step of its own (or of the group around it), rebuilt inside it.
void edit(RichTextDocument& d, const std::function<void(QTextCursor&)>& change)
{
    auto& i = d.impl();
    QTextCursor c = i.cursor;
    bool outer = i.depth == 0;
    if (outer) {
        c.beginEditBlock();
        i.changedFrom = i.changedTo = -1;
    }
    ++i.depth;
    change(c);
    i.cursor = c;
    --i.depth;
    if (!outer)
        return;
    if (i.changedFrom >= 0)
        normalise(d, i.changedFrom, i.changedTo);
    c.endEditBlock();
    bool changed = i.changedFrom >= 0;
    i.changedFrom = i.changedTo = -1;
    if (changed && d.onChange)
        d.onChange();
    if (d.onSelection)
        d.onSelection();
}

} // namespace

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
    if (shown)
        normalise(*this, 0, length());
    i.doc.clearUndoRedoStacks();
    i.loading = false;
    i.cursor = QTextCursor(&i.doc);
    i.cursor.movePosition(QTextCursor::End);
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
        int s = std::max(f.position(), from), e = std::min(f.position() + f.length(), to);
        if (e <= s)
            continue;
        QString t = f.text().mid(s - f.position(), e - s);
        RichRun r{u(t), f.charFormat().property(styleProperty).toInt(), linkOf(f.charFormat())};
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
    for (; b.isValid() && b.position() <= to; b = b.next())
        out.push_back(paragraphOf(b, from, to));
    return out;
}

RichParagraph RichTextDocument::paragraph(int index) const
{
    QTextBlock b = impl_->doc.findBlockByNumber(index);
    if (!b.isValid())
        return {};
    return paragraphOf(b, b.position(), b.position() + b.length());
}

std::vector<std::uint64_t> RichTextDocument::paragraphStamps() const
{
    auto& i = *impl_;
    std::vector<std::uint64_t> out;
    out.reserve(std::size_t(i.doc.blockCount()));
    for (QTextBlock b = i.doc.begin(); b.isValid(); b = b.next())
        out.push_back(stampOf(i, b));
    return out;
}

int RichTextDocument::length() const { return impl_->doc.characterCount() - 1; }
int RichTextDocument::position() const { return impl_->cursor.position(); }
int RichTextDocument::anchor() const { return impl_->cursor.anchor(); }

void RichTextDocument::setSelection(int anchor, int position)
{
    int n = length();
    impl_->cursor.setPosition(std::clamp(anchor, 0, n));
    impl_->cursor.setPosition(std::clamp(position, 0, n), QTextCursor::KeepAnchor);
    if (onSelection)
        onSelection();
}

RichTextDocument::Span RichTextDocument::paragraphAt(int position) const
{
    QTextBlock b = impl_->doc.findBlock(std::clamp(position, 0, length()));
    return {b.position(), b.length() - 1};
}

RichTextDocument::Span RichTextDocument::paragraphsCovering(int from, int to) const
{
    Span a = paragraphAt(from), b = paragraphAt(to);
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
    c.setPosition(position + 1);
    return c.charFormat().property(styleProperty).toInt();
}

// The format of the character at `position`, when there is one.
static std::optional<QTextCharFormat> formatAt(const QTextDocument& doc, int position)
{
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
        touch(*impl_, start, start);
        for (const auto& r : runs) {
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
        int start = c.selectionStart();
        c.insertBlock();
        touch(*impl_, start, c.position());
    });
}

void RichTextDocument::deletePrevious(bool word)
{
    edit(*this, [this, word](QTextCursor& c) {
        if (!c.hasSelection() && word)
            c.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
        if (!c.hasSelection() && c.position() == 0)
            return;
        c.deletePreviousChar();
        touch(*impl_, c.position(), c.position());
    });
}

void RichTextDocument::deleteNext()
{
    edit(*this, [this](QTextCursor& c) {
        if (!c.hasSelection() && c.position() >= length())
            return;
        c.deleteChar();
        touch(*impl_, c.position(), c.position());
    });
}

void RichTextDocument::remove(int from, int to)
{
    edit(*this, [&](QTextCursor& c) {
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
        for (const Range& r : runs(from, to)) {
            c.setPosition(r.start);
            c.setPosition(r.start + r.length, QTextCursor::KeepAnchor);
            QTextCharFormat f;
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
    edit(*this, [&](QTextCursor&) { edits(); });
}

void RichTextDocument::undo()
{
    auto& i = *impl_;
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
    i.doc.redo(&i.cursor);
    ++i.revision;
    if (onChange)
        onChange();
    if (onSelection)
        onSelection();
}

std::uint64_t RichTextDocument::revision() const { return impl_->revision; }

// Clipboard.

std::string richPlainText(const std::string& text)
{
    QString in = q(text);
    QString out;
    out.reserve(in.size());
    for (qsizetype n = 0; n < in.size(); ++n) {
        QChar ch = in[n];
        char16_t c = ch.unicode();
        if (c == '\r') {
            out += '\n';
            if (n + 1 < in.size() && in[n + 1] == '\n')
                ++n;
        } else if (c == 0x2028 || c == 0x2029 || c == '\n') {
            out += '\n';
        } else if (c == '\t') {
            out += ch;
        } else if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0xfffc) {
            continue;
        } else {
            out += ch;
        }
    }
    return u(out);
}

std::vector<RichRun> richRunsFromHtml(const std::string& html)
{
    std::vector<RichRun> out;
    if (html.size() > size_t(htmlLimit))
        return out;
    // Qt reads <s> as struck through, but not the <del> and <strike> that pages and office suites write.
    QString source = q(html);
    static const QRegularExpression struck(QStringLiteral("<(/?)(?:del|strike)\\b"), QRegularExpression::CaseInsensitiveOption);
    source.replace(struck, QStringLiteral("<\\1s"));
    QTextDocumentFragment fragment = QTextDocumentFragment::fromHtml(source);
    QTextDocument doc;
    QTextCursor(&doc).insertFragment(fragment);
    auto add = [&](std::string text, int style, std::optional<std::string> link) {
        if (text.empty())
            return;
        if (!out.empty() && out.back().style == style && out.back().link == link)
            out.back().text += text;
        else
            out.push_back({std::move(text), style, std::move(link)});
    };
    bool first = true;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (!first)
            add("\n", 0, std::nullopt);
        first = false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            QTextCharFormat cf = f.charFormat();
            std::optional<std::string> link = linkOf(cf);
            int style = 0;
            if (cf.fontWeight() >= 600)
                style |= 1;
            if (cf.fontItalic())
                style |= 2;
            if (cf.fontUnderline() && !link)
                style |= 4;
            if (cf.fontStrikeOut())
                style |= 8;
            add(richPlainText(u(f.text())), style, link);
        }
    }
    return out;
}

void richClipboardWrite(const std::string& ownMime, const std::string& own, const std::string& plain)
{
    Clipboard::shared().setData(ownMime, own, plain);
}

std::optional<RichPaste> richClipboardRead(const std::string& ownMime)
{
    Clipboard& clip = Clipboard::shared();
    RichPaste paste;
    if (auto own = clip.data(ownMime)) {
        paste.own = std::move(*own);
        return paste;
    }
    if (auto html = clip.data("text/html")) {
        if (QString::fromStdString(*html).size() <= htmlLimit) {
            paste.runs = richRunsFromHtml(*html);
            if (!paste.runs.empty())
                return paste;
        }
    }
    std::string t = richPlainText(clip.text());
    if (!t.empty()) {
        paste.runs.push_back({t, 0, std::nullopt});
        return paste;
    }
    return std::nullopt;
}

// The view.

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
    ctx.cursorPosition = s.hasFocus ? s.cursor.position() : -1;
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
    k = {s.scrollY, s.width, s.viewHeight, top, height, s.hasFocus ? 1.0 : 0.0, s.accent.red, s.accent.green,
         s.accent.blue, s.accent.alpha};
    int caret = s.hasFocus ? s.cursor.position() : -1;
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
        state.hasFocus = focused(n);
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
