#include "ui/Text.h"

#include "ui/QtBridge.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ovra {

namespace {

// The device fonts are measured against: 72 dpi like every surface.
QPaintDevice* referenceDevice()
{
    static QImage device = makeSurface(1, 1);
    return &device;
}

// Tracking is placed here, never by a font's letter spacing: Qt 6.4 drops that on every device of
// another dpi than the font's (each 72 dpi surface), in metrics and drawing alike.
QFont fontFor(const Font& font, double scale) { return font.qt(scale); }

bool isDigit(QChar c) { return c.isDigit() && c.unicode() < 128; }

// The glyphs with `spacing` after each: a glyph moves by the spacing of every glyph left of it.
QList<QGlyphRun> spacedGlyphs(const QList<QGlyphRun>& glyphs, double spacing)
{
    if (spacing == 0)
        return glyphs;
    std::vector<double> xs;
    for (const QGlyphRun& run : glyphs)
        for (const QPointF& p : run.positions())
            xs.push_back(p.x());
    std::sort(xs.begin(), xs.end());
    QList<QGlyphRun> out = glyphs;
    for (QGlyphRun& run : out) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions)
            p.rx() += spacing * double(std::lower_bound(xs.begin(), xs.end(), p.x()) - xs.begin());
        run.setPositions(positions);
    }
    return out;
}

// A stretch of text in one font, as the per-thread caches below key it.
struct StretchKey {
    QString text;
    QFont font;
    bool operator==(const StretchKey& o) const { return text == o.text && font == o.font; }
};

struct StretchHash {
    std::size_t operator()(const StretchKey& k) const { return qHash(k.text) ^ (qHash(k.font) * 31); }
};

// Caches whose thread ended after the application had gone: they stay reachable until the
// process ends, as memory left to the process's end should.
void keepToTheEnd(const void* cache)
{
    static auto* lock = new std::mutex;
    static auto* kept = new std::vector<const void*>;
    std::lock_guard hold(*lock);
    kept->push_back(cache);
}

// A cache of this thread's, emptied once it holds `limit` entries. What it holds refers to the
// thread's font engines: a thread ending while the application runs frees it; after the
// application has gone (the main thread at exit, pool threads joined after it) it is left to the
// process's end.
template <class Value>
std::unordered_map<StretchKey, Value, StretchHash>& threadCache(std::size_t limit)
{
    struct Held {
        std::unordered_map<StretchKey, Value, StretchHash>* map = new std::unordered_map<StretchKey, Value, StretchHash>;
        ~Held()
        {
            if (QCoreApplication::instance())
                delete map;
            else
                keepToTheEnd(map);
        }
    };
    thread_local Held held;
    if (held.map->size() >= limit)
        held.map->clear();
    return *held.map;
}

// The advance of a stretch in a font, shaped once per thread: layouts of the same texts at other
// widths and sizes, and the clock faces' recurring stretches (":", " PM"), measure the same
// stretches again and again, and shaping is most of what measuring costs.
double shapedAdvance(const QFontMetricsF& fm, const QFont& font, const QString& s)
{
    auto& advances = threadCache<double>(4096);
    StretchKey key{s, font};
    if (auto it = advances.find(key); it != advances.end())
        return it->second;
    double a = fm.horizontalAdvance(s);
    advances.emplace(std::move(key), a);
    return a;
}

// The advances of the ten ASCII digits in a font and the widest of them, the cell every digit
// takes with monospaced digits; once per thread and font (`fm` is the font's on the reference device).
struct Digits {
    double advance[10] = {};
    double cell = 0;
};

Digits digitsOf(const QFontMetricsF& fm, const QFont& font)
{
    auto& cache = threadCache<Digits>(256);
    StretchKey key{QStringLiteral("0123456789"), font};
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    Digits d;
    for (int i = 0; i < 10; ++i) {
        d.advance[i] = fm.horizontalAdvance(QChar(char16_t(u'0' + i)));
        d.cell = std::max(d.cell, d.advance[i]);
    }
    cache.emplace(std::move(key), d);
    return d;
}

// A stretch shaped once per thread and font: its advance, its glyphs (from the line's top) and the
// baseline's depth below that top.
struct ShapedStretch {
    double width = 0, baseline = 0;
    QList<QGlyphRun> glyphs;
};

const ShapedStretch& shapedStretch(const QString& s, const QFont& font)
{
    auto& cache = threadCache<ShapedStretch>(4096);
    StretchKey key{s, font};
    auto it = cache.find(key);
    if (it == cache.end()) {
        QTextLayout layout(s, font, referenceDevice());
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        ShapedStretch made;
        if (line.isValid())
            made = {line.horizontalAdvance(), line.ascent(), layout.glyphRuns()};
        it = cache.emplace(std::move(key), std::move(made)).first;
    }
    return it->second;
}

// Draws a stretch of one font with its baseline at `at`, as QPainter::drawText does. Its glyphs
// are shaped once per thread and font and drawn as glyph runs, the very same pixels: faces draw the
// same digits and stretches every second and every minute. Glyph runs place glyphs as drawText
// does only where the painter merely moves them, on devices of the resolution fonts are measured
// on; elsewhere (scaled renders) the text is drawn directly.
// A tracked stretch is drawn from its glyphs, spaced; on a device of another resolution, where Qt
// sizes glyphs its own way, a character at a time where the layout puts it.
void drawStretch(QPainter& p, QPointF at, const QString& s, const QFont& font, double spacing = 0)
{
    static const int dpi = referenceDevice()->logicalDpiY();
    const QTransform t = p.deviceTransform();
    const bool otherDevice = !p.device() || p.device()->logicalDpiY() != dpi || p.device()->logicalDpiX() != dpi;
    if (spacing != 0 && otherDevice) {
        QFontMetricsF fm(font, referenceDevice());
        p.setFont(font);
        for (qsizetype i = 0; i < s.size();) {
            qsizetype n = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
            double x = shapedAdvance(fm, font, s.left(i + n)) - shapedAdvance(fm, font, s.mid(i, n));
            p.drawText(QPointF(at.x() + x + spacing * double(i), at.y()), s.mid(i, n));
            i += n;
        }
        return;
    }
    if (spacing == 0 && (otherDevice || t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) ||
                         t.dy() != std::floor(t.dy()))) {
        p.setFont(font);
        p.drawText(at, s);
        return;
    }
    const ShapedStretch& shaped = shapedStretch(s, font);
    for (const QGlyphRun& run : spacedGlyphs(shaped.glyphs, spacing))
        p.drawGlyphRun(QPointF(at.x(), at.y() - shaped.baseline), run);
}

// A piece of a line in one run: its characters, its advance and, when shaped on the GUI thread,
// its glyphs (positioned from the piece's origin, `baseline` above its baseline).
struct Piece {
    qsizetype start = 0, length = 0;
    double width = 0;
    QList<QGlyphRun> glyphs;
    double baseline = 0;
};

// Width of a piece of one font, `spacing` after each character; with monospaced digits every digit
// takes the widest digit's cell. Without them the piece is shaped once for its width and, on the
// GUI thread, kept for drawing.
Piece shapedPiece(const QString& s, const QFont& font, bool monoDigits, double spacing)
{
    Piece piece;
    piece.length = s.size();
    double w = 0;
    if (!monoDigits && onGuiThread()) {
        // Layouts of the same texts at other widths and the faces' recurring stretches measure them
        // again and again. The line's advance is the metrics' width of the same text.
        const ShapedStretch& shaped = shapedStretch(s, font);
        w = shaped.width;
        piece.glyphs = spacedGlyphs(shaped.glyphs, spacing);
        piece.baseline = shaped.baseline;
    } else if (!monoDigits) {
        w = shapedAdvance(QFontMetricsF(font, referenceDevice()), font, s);
    } else {
        QFontMetricsF fm(font, referenceDevice());
        double cell = digitsOf(fm, font).cell;
        QString run;
        for (QChar c : s) {
            if (isDigit(c)) {
                w += shapedAdvance(fm, font, run) + cell;
                run.clear();
            } else {
                run += c;
            }
        }
        w += shapedAdvance(fm, font, run);
    }
    piece.width = w + spacing * double(s.size());
    return piece;
}

QString applyCase(const QString& s, TextCase c)
{
    switch (c) {
    case TextCase::Upper: return s.toUpper();
    case TextCase::Lower: return s.toLower();
    case TextCase::AsWritten: break;
    }
    return s;
}

Qt::TextElideMode elideMode(Truncation t)
{
    switch (t) {
    case Truncation::Head: return Qt::ElideLeft;
    case Truncation::Middle: return Qt::ElideMiddle;
    default: return Qt::ElideRight;
    }
}

// One line: its characters and, for each, the run it came from; its pieces run by run; whether the
// line breaker ended it (else it is a whole paragraph).
struct Line {
    QString text;
    std::vector<int> runOf;
    double width = 0;
    std::vector<Piece> pieces;
    bool broken = false;
};

// A run as drawn: its style resolved against the text's.
struct ResolvedRun {
    Font font;
    double tracking = 0;
    Paint fill;
    bool underline = false, strikethrough = false;
    std::optional<Color> underlineColor, strikethroughColor;
    QFont qfont; // at the current scale
};

} // namespace

struct TextLayout::Impl {
    AttributedText source;
    std::string plain;
    TextStyle style;
    std::optional<double> width;
    QString text;             // every run, case applied
    std::vector<int> runOf;   // per character of `text`
    std::vector<ResolvedRun> runs;
    QFont font;               // the style's own font at the current scale
    double scale = 1;
    std::vector<Line> lines;
    bool truncated = false;
    double ascent = 0, descent = 0, lineHeight = 0;
    bool shapedOnGui = onGuiThread(); // its pieces hold glyphs of the GUI thread's fonts

    // A run's fill and decorations: its own, else the style's.
    void paint(ResolvedRun& rr, const TextAttributes& a) const
    {
        rr.fill = a.fill.value_or(style.fill);
        rr.underline = a.underline.value_or(style.underline);
        rr.strikethrough = a.strikethrough.value_or(style.strikethrough);
        rr.underlineColor = a.underlineColor ? a.underlineColor : style.underlineColor;
        rr.strikethroughColor = a.strikethroughColor ? a.strikethroughColor : style.strikethroughColor;
    }

    void resolve()
    {
        for (const TextRun& r : source.runs()) {
            const TextAttributes& a = r.attributes;
            ResolvedRun rr;
            rr.font = a.font.value_or(style.font);
            rr.tracking = a.tracking.value_or(style.tracking);
            paint(rr, a);
            QString piece = applyCase(QString::fromStdString(r.text), style.textCase);
            text += piece;
            runOf.insert(runOf.end(), size_t(piece.size()), int(runs.size()));
            runs.push_back(std::move(rr));
        }
        if (runs.empty())
            runs.push_back({style.font, style.tracking, style.fill, style.underline, style.strikethrough,
                            style.underlineColor, style.strikethroughColor, {}});
    }

    // Shapes a line run by run: its pieces and their width.
    void shape(Line& l) const
    {
        l.pieces.clear();
        double w = 0;
        qsizetype i = 0;
        while (i < l.text.size()) {
            qsizetype j = i;
            while (j < l.text.size() && l.runOf[size_t(j)] == l.runOf[size_t(i)])
                ++j;
            const ResolvedRun& r = runs[size_t(l.runOf[size_t(i)])];
            Piece piece = shapedPiece(l.text.mid(i, j - i), r.qfont, r.font.monospacedDigits, r.tracking * scale);
            piece.start = i;
            w += piece.width;
            l.pieces.push_back(std::move(piece));
            i = j;
        }
        // Tracking goes between characters: none after a line's last, so tracked text centres.
        if (!l.pieces.empty()) {
            double trailing = runs[size_t(l.runOf.back())].tracking * scale;
            l.pieces.back().width -= trailing;
            w -= trailing;
        }
        l.width = w;
    }

    Line makeLine(qsizetype start, qsizetype length) const
    {
        Line l;
        l.text = text.mid(start, length);
        l.runOf.assign(runOf.begin() + start, runOf.begin() + start + length);
        while (l.text.endsWith(' ') && width) {
            l.text.chop(1);
            l.runOf.pop_back();
        }
        shape(l);
        return l;
    }

    bool monoAnywhere() const
    {
        for (const auto& r : runs)
            if (r.font.monospacedDigits)
                return true;
        return false;
    }

    // Whether the lines broken so far at no width at all already end the text as its line limit
    // does: the lines past the limit, joined to the last kept one, elide to nothing, and would with
    // whatever more lines they took in.
    bool endsTruncated() const
    {
        if (!width || *width > 0 || !style.lineLimit || style.truncation == Truncation::None)
            return false;
        size_t keep = size_t(std::max(*style.lineLimit, 1));
        return lines.size() > keep && elidesToNothing(lines[keep - 1].text + u' ' + lines[keep].text, 0);
    }

    void breakLines()
    {
        lines.clear();
        bool mono = monoAnywhere();
        qsizetype start = 0;
        while (start <= text.size() && !endsTruncated()) {
            qsizetype end = text.indexOf('\n', start);
            if (end < 0)
                end = text.size();
            qsizetype length = end - start;
            Line whole = makeLine(start, length);
            // A paragraph that fits stays one line (the line breaker's advances can round a
            // hair wider than the measured width the text was given).
            if (!width || mono || length == 0 || whole.width <= *width + 0.01) {
                lines.push_back(std::move(whole));
            } else {
                QTextLayout layout(text.mid(start, length), font, referenceDevice());
                QList<QTextLayout::FormatRange> formats;
                for (qsizetype i = 0; i < length;) {
                    qsizetype j = i;
                    int run = runOf[size_t(start + i)];
                    while (j < length && runOf[size_t(start + j)] == run)
                        ++j;
                    QTextLayout::FormatRange range;
                    range.start = int(i);
                    range.length = int(j - i);
                    range.format.setFont(runs[size_t(run)].qfont);
                    formats.push_back(range);
                    i = j;
                }
                layout.setFormats(formats);
                QTextOption option;
                option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                layout.setTextOption(option);
                layout.beginLayout();
                for (QTextLine l = layout.createLine(); l.isValid() && !endsTruncated(); l = layout.createLine()) {
                    l.setLineWidth(*width);
                    lines.push_back(makeLine(start + l.textStart(), l.textLength()));
                    lines.back().broken = true;
                }
                layout.endLayout();
            }
            start = end + 1;
        }
    }

    bool fits(const std::vector<Line>& candidate) const
    {
        if (style.lineLimit && int(candidate.size()) > *style.lineLimit)
            return false;
        if (width)
            for (const auto& l : candidate)
                if (l.width > *width + 0.01)
                    return false;
        return true;
    }

    void setScale(double s)
    {
        scale = s;
        font = fontFor(style.font, s);
        for (auto& r : runs)
            r.qfont = fontFor(r.font, s);
    }

    void at(double s)
    {
        setScale(s);
        breakLines();
    }

    // Whether a one-line text offered no width at all ends as an empty line at the floor scale, as
    // laying it out would find: one paragraph of two characters or more (elided to nothing, as a
    // wrapped one joined back is) that is wider than nothing at the floor too. Advances scale with
    // the font, give or take a 64th of a point each, so its width at full size tells.
    bool truncatesToNothing(double floor)
    {
        if (!width || *width != 0 || style.lineLimit != 1 || style.truncation == Truncation::None ||
            style.tracking < 0 || text.contains(u'\n') || text.contains(QChar(0x9C))) // a variant separator
            return false;
        for (const auto& r : runs)
            if (r.tracking < 0 || r.font.size * floor < 1)
                return false;
        setScale(1);
        Line whole = makeLine(0, text.size());
        return whole.text.size() >= 2 && floor * whole.width > 1 + double(whole.text.size()) / 32;
    }

    // Whether eliding `s` to `limit` leaves nothing, known without eliding: the elider keeps a single
    // character and a text of no width, and nothing else when not even its ellipsis fits. Any
    // visible ASCII character, unsqueezed, has a width.
    bool elidesToNothing(const QString& s, double limit) const
    {
        if (limit > 0 || s.size() < 2 || style.tracking < 0)
            return false;
        for (QChar c : s)
            if (c.unicode() > 0x20 && c.unicode() < 0x7F)
                return true;
        return false;
    }

    // Whether `s` shapes in `font` to one glyph per character, each the font's own for it: every
    // character is a cluster of its own.
    static bool shapesOwnGlyphs(const QString& s, const QFont& font)
    {
        const ShapedStretch& shaped = shapedStretch(s, font);
        if (shaped.glyphs.size() != 1)
            return false;
        const QGlyphRun& run = shaped.glyphs.front();
        return run.glyphIndexes() == run.rawFont().glyphIndexesForString(s);
    }

    // The lines a text offered no width at all ends with, known without breaking it: the breaker
    // puts one visible character on each line (spaces trail the one they follow), eliding keeps a
    // line of one character, and the line that takes in the rest past the limit elides to nothing.
    // For one paragraph of printable ASCII in one run (a grapheme and a width per character) that
    // the font shapes to each character's own glyph (no ligature joins two), unsqueezed and
    // unshrunk, whose kept single lines follow no space (else: whether one leads them).
    bool breaksOneCharacterALine()
    {
        if (!width || *width != 0 || style.truncation == Truncation::None || style.minimumScale < 1 ||
            style.tracking < 0 || runs.size() != 1 || runs.front().tracking < 0 || text.isEmpty() ||
            text.front() == u' ' || monoAnywhere())
            return false;
        size_t visible = 0;
        for (QChar c : text) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                return false;
            visible += c != u' ';
        }
        const size_t keep = style.lineLimit ? size_t(std::max(*style.lineLimit, 1)) : visible;
        const bool joined = visible > keep;
        const size_t single = joined ? keep - 1 : visible;
        if (!joined && text.contains(u' '))
            return false;
        for (size_t i = 0; i < single; ++i)
            if (text[qsizetype(i)] == u' ')
                return false;
        setScale(1);
        if (!shapesOwnGlyphs(text, runs.front().qfont))
            return false;
        lines.clear();
        for (size_t i = 0; i < single; ++i)
            lines.push_back(makeLine(qsizetype(i), 1));
        if (joined)
            lines.emplace_back();
        for (auto& l : lines)
            l.broken = true;
        truncated = true;
        return true;
    }

    // Elides a line to `limit`; the characters kept keep their runs, the ellipsis takes the run of
    // the character it stands in for.
    void elide(Line& l, double limit) const
    {
        if (elidesToNothing(l.text, limit)) {
            l.text.clear();
            l.runOf.clear();
            shape(l);
            return;
        }
        QFontMetricsF fm(font, referenceDevice());
        QString e = fm.elidedText(l.text, elideMode(style.truncation), limit);
        qsizetype prefix = 0;
        while (prefix < e.size() && prefix < l.text.size() && e[prefix] == l.text[prefix])
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < e.size() - prefix && suffix < l.text.size() - prefix &&
               e[e.size() - 1 - suffix] == l.text[l.text.size() - 1 - suffix])
            ++suffix;
        std::vector<int> of(size_t(e.size()), l.runOf.empty() ? 0 : l.runOf.back());
        for (qsizetype i = 0; i < prefix; ++i)
            of[size_t(i)] = l.runOf[size_t(i)];
        for (qsizetype i = 0; i < suffix; ++i)
            of[size_t(e.size() - 1 - i)] = l.runOf[size_t(l.text.size() - 1 - i)];
        if (prefix + suffix < e.size() && !l.runOf.empty())
            for (qsizetype i = prefix; i < e.size() - suffix; ++i)
                of[size_t(i)] = l.runOf[size_t(std::min(prefix, l.text.size() - 1))];
        l.text = e;
        l.runOf = std::move(of);
        shape(l);
    }

    void layout()
    {
        resolve();
        double floor = std::clamp(style.minimumScale, 0.01, 1.0);
        if (truncatesToNothing(floor)) {
            setScale(floor);
            lines.assign(1, Line{});
            truncated = true;
            measureLines();
            return;
        }
        if (breaksOneCharacterALine()) {
            measureLines();
            return;
        }
        at(1);
        if (!fits(lines) && floor < 1) {
            at(floor);
            if (fits(lines)) {
                double lo = floor, hi = 1;
                for (int i = 0; i < 10; ++i) {
                    double mid = (lo + hi) / 2;
                    at(mid);
                    (fits(lines) ? lo : hi) = mid;
                }
                at(lo);
            }
        }
        if (!fits(lines) && style.truncation != Truncation::None) {
            size_t keep = style.lineLimit ? size_t(std::max(*style.lineLimit, 1)) : lines.size();
            if (lines.size() > keep) {
                // The last kept line takes the rest of the text and is elided to the width.
                Line& last = lines[keep - 1];
                for (size_t i = keep; i < lines.size(); ++i) {
                    last.text += ' ';
                    int joint = !lines[i].runOf.empty() ? lines[i].runOf.front() : last.runOf.empty() ? 0 : last.runOf.back();
                    last.runOf.push_back(joint);
                    last.text += lines[i].text;
                    last.runOf.insert(last.runOf.end(), lines[i].runOf.begin(), lines[i].runOf.end());
                }
                // Not shaped: the last line is elided below in any case.
                lines.resize(keep);
                truncated = true;
            }
            double limit = width ? *width : 1e9;
            for (auto& l : lines) {
                if (l.width <= limit + 0.01 && !(truncated && &l == &lines.back()))
                    continue;
                elide(l, limit);
                truncated = true;
            }
        } else if (style.lineLimit && int(lines.size()) > *style.lineLimit) {
            lines.resize(size_t(*style.lineLimit));
            truncated = true;
        }
        measureLines();
    }

    // How far a broken line's last glyph reaches past its advance, which the line breaker counts
    // against the width; nothing when that glyph is not known for sure (no glyphs kept, or one the
    // shaper chose for more than its character). The glyphs and fonts are the GUI thread's, read
    // only there.
    std::optional<double> overhang(const Line& l) const
    {
        if (!onGuiThread() || l.pieces.empty() || l.pieces.back().glyphs.isEmpty())
            return std::nullopt;
        for (QChar c : l.text)
            if (c.unicode() >= 0x0590 || c.isMark()) // right-to-left, combined or beyond the simple scripts
                return std::nullopt;
        const QGlyphRun& run = l.pieces.back().glyphs.back();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QChar last = l.text.back();
        const QList<quint32> own = run.rawFont().glyphIndexesForString(QString(last));
        if (glyphs.isEmpty() || own.size() != 1 || own.front() != glyphs.back())
            return std::nullopt;
        QFontMetricsF fm(runs[size_t(l.runOf.back())].qfont, referenceDevice());
        return std::max(0.0, -fm.rightBearing(last));
    }

    // Whether breaking at `narrower` keeps these lines: the breaker is greedy, so a line it ended at
    // the wider width that still fits, its last glyph's overhang and all, ends where it did.
    bool breaksAlikeAt(double narrower) const
    {
        if (!width || truncated || scale != 1 || narrower <= 0 || narrower > *width)
            return false;
        if (text.contains(QChar::SoftHyphen) || text.contains(u'\t') || text.contains(QChar(0x9C)))
            return false;
        for (const auto& l : lines) {
            if (!l.broken) {
                if (l.width > narrower + 0.01)
                    return false;
                continue;
            }
            std::optional<double> reach = overhang(l);
            if (!reach || l.width + *reach + 1.0 / 64 > narrower)
                return false;
        }
        return true;
    }

    // Line metrics: the tallest font of the text.
    void measureLines()
    {
        QFontMetricsF fm(font, referenceDevice());
        ascent = fm.ascent();
        descent = fm.descent();
        double leading = fm.leading();
        for (const auto& r : runs) {
            QFontMetricsF rm(r.qfont, referenceDevice());
            ascent = std::max(ascent, rm.ascent());
            descent = std::max(descent, rm.descent());
            leading = std::max(leading, rm.leading());
        }
        lineHeight = ascent + descent + leading + style.lineSpacing;
    }
};

TextLayout::TextLayout(std::string text, TextStyle style, std::optional<double> width)
    : TextLayout(AttributedText(std::move(text)), std::move(style), width)
{
}

TextLayout::TextLayout(AttributedText text, TextStyle style, std::optional<double> width) : impl_(new Impl)
{
    impl_->source = std::move(text);
    impl_->plain = impl_->source.string();
    impl_->style = std::move(style);
    impl_->width = width;
    impl_->layout();
}

TextLayout::TextLayout(const TextLayout& shaped, AttributedText text, TextStyle style) : impl_(new Impl(*shaped.impl_))
{
    Impl& d = *impl_;
    d.source = std::move(text);
    d.style = std::move(style);
    const auto& runs = d.source.runs();
    if (runs.empty())
        d.paint(d.runs.front(), {});
    for (std::size_t i = 0; i < runs.size() && i < d.runs.size(); ++i)
        d.paint(d.runs[i], runs[i].attributes);
}

TextLayout::~TextLayout() = default;

void TextLayout::Release::operator()(Impl* impl) const
{
    // Glyphs hold the GUI thread's font engines, which are let go only there.
    if (impl->shapedOnGui && !onGuiThread())
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [impl] { delete impl; }, Qt::QueuedConnection);
            return;
        }
    delete impl;
}
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;

Size TextLayout::size() const
{
    double w = 0;
    for (const auto& l : impl_->lines)
        w = std::max(w, l.width);
    double n = double(impl_->lines.size());
    double h = n > 0 ? n * impl_->lineHeight - impl_->style.lineSpacing : 0;
    return {std::ceil(w * 100) / 100, std::ceil(h * 100) / 100};
}

int TextLayout::lineCount() const { return int(impl_->lines.size()); }
double TextLayout::appliedScale() const { return impl_->scale; }
bool TextLayout::isTruncated() const { return impl_->truncated; }
double TextLayout::firstBaseline() const { return impl_->ascent; }
const std::string& TextLayout::text() const { return impl_->plain; }
const AttributedText& TextLayout::attributedText() const { return impl_->source; }
const TextStyle& TextLayout::style() const { return impl_->style; }

bool TextLayout::standsForWidth(double width) const
{
    const Impl& d = *impl_;
    if (d.width)
        return d.breaksAlikeAt(width);
    if (d.truncated)
        return false;
    for (const auto& l : d.lines)
        if (l.width > width || l.text.endsWith(' '))
            return false;
    return true;
}

namespace {

// Whether glyphs shaped for drawing land as drawText would put them: on whole device pixels
// moved, unscaled (a scaled or turned painter places glyphs its own way).
bool drawsShapedGlyphs(const QPainter& p)
{
    const QTransform t = p.combinedTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy()) &&
           onGuiThread();
}

} // namespace

void TextLayout::draw(QPainter& p, Point origin, std::optional<double> boxWidth) const
{
    const Impl& d = *impl_;
    Size total = size();
    double box = boxWidth ? *boxWidth : d.width ? *d.width : total.width;
    // Gradient fills span the whole text's box, whichever run they colour.
    QRectF area(origin.x, origin.y, std::max(box, total.width), total.height);
    const bool shaped = drawsShapedGlyphs(p);
    p.save();
    double y = origin.y + d.ascent;
    for (const auto& line : d.lines) {
        double x = origin.x;
        if (d.style.alignment == HAlign::Center)
            x += (box - line.width) / 2;
        else if (d.style.alignment == HAlign::Trailing)
            x += box - line.width;
        for (const Piece& piece : line.pieces) {
            const ResolvedRun& r = d.runs[size_t(line.runOf[size_t(piece.start)])];
            QBrush brush = toQBrush(r.fill, area);
            p.setPen(QPen(brush, 0));
            double start = x;
            const bool glyphs = shaped && !piece.glyphs.isEmpty();
            auto drawGlyphs = [&] {
                for (const QGlyphRun& run : piece.glyphs)
                    p.drawGlyphRun(QPointF(x, y - piece.baseline), run);
                x += piece.width;
            };
            if (glyphs && !r.underline && !r.strikethrough) {
                drawGlyphs();
                continue;
            }
            QString chars = line.text.mid(piece.start, piece.length);
            // A font of its own: fonts cache their engines as they are used, and a shared layout
            // may be drawn on several threads at once.
            QFont qfont = fontFor(r.font, d.scale);
            QFontMetricsF fm(qfont, referenceDevice());
            p.setFont(qfont);
            const double spacing = r.tracking * d.scale;
            if (glyphs) {
                drawGlyphs();
            } else if (!r.font.monospacedDigits) {
                drawStretch(p, QPointF(x, y), chars, qfont, spacing);
                x += piece.width;
            } else {
                const Digits digits = digitsOf(fm, qfont);
                double cell = digits.cell;
                QString run;
                auto flush = [&] {
                    if (run.isEmpty())
                        return;
                    drawStretch(p, QPointF(x, y), run, qfont, spacing);
                    x += shapedAdvance(fm, qfont, run) + spacing * double(run.size());
                    run.clear();
                };
                for (QChar c : chars) {
                    if (isDigit(c)) {
                        flush();
                        drawStretch(p, QPointF(x + (cell - digits.advance[c.unicode() - u'0']) / 2, y), QString(c), qfont);
                        x += cell + spacing;
                    } else {
                        run += c;
                    }
                }
                flush();
            }
            // Decorations span the piece's advance, in its fill or their own colour.
            double thickness = std::max(1.0, fm.lineWidth());
            auto rule = [&](double at, const std::optional<Color>& colour) {
                QRectF bar(start, y + at - thickness / 2, x - start, thickness);
                p.fillRect(bar, colour ? QBrush(toQColor(*colour)) : brush);
            };
            if (r.underline)
                rule(fm.underlinePos() + thickness / 2, r.underlineColor);
            if (r.strikethrough)
                rule(-fm.strikeOutPos(), r.strikethroughColor);
        }
        y += d.lineHeight;
    }
    p.restore();
}

} // namespace ovra
