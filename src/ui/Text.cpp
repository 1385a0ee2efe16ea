#include "ui/Text.h"

#include "ui/QtBridge.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>
#include <list>

namespace ovra {

namespace {

struct Line {
    QString text;
    double width = 0;
};

// The device fonts are measured against: 72 dpi like every surface.
QPaintDevice* referenceDevice()
{
    static QImage device = makeSurface(1, 1);
    return &device;
}

QFont fontFor(const TextStyle& style, double scale)
{
    QFont f = style.font.qt(scale);
    if (style.tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, style.tracking * scale);
    return f;
}

double digitCell(const QFontMetricsF& fm)
{
    double w = 0;
    for (char c = '0'; c <= '9'; ++c)
        w = std::max(w, fm.horizontalAdvance(QChar(c)));
    return w;
}

// Metrics leave letter spacing out; drawing puts it after every character.
double trackingOf(const QString& s, const QFont& font)
{
    return font.letterSpacingType() == QFont::AbsoluteSpacing ? font.letterSpacing() * double(s.size()) : 0;
}

// Width of a line; with monospaced digits every digit takes the widest digit's cell.
double lineWidth(const QString& s, const QFontMetricsF& fm, bool monoDigits)
{
    if (!monoDigits)
        return fm.horizontalAdvance(s);
    double cell = digitCell(fm), w = 0;
    QString run;
    for (QChar c : s) {
        if (c.isDigit() && c.unicode() < 128) {
            w += fm.horizontalAdvance(run) + cell;
            run.clear();
        } else {
            run += c;
        }
    }
    return w + fm.horizontalAdvance(run);
}

std::vector<Line> breakLines(const QString& text, const QFont& font, std::optional<double> width, bool monoDigits)
{
    QFontMetricsF fm(font, referenceDevice());
    std::vector<Line> lines;
    const QStringList paragraphs = text.split('\n');
    for (const QString& para : paragraphs) {
        if (!width || monoDigits || para.isEmpty()) {
            lines.push_back({para, lineWidth(para, fm, monoDigits) + trackingOf(para, font)});
            continue;
        }
        QTextLayout layout(para, font, referenceDevice());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(*width);
            QString s = para.mid(l.textStart(), l.textLength());
            while (s.endsWith(' '))
                s.chop(1);
            lines.push_back({s, fm.horizontalAdvance(s) + trackingOf(s, font)});
        }
        layout.endLayout();
    }
    return lines;
}

Qt::TextElideMode elideMode(Truncation t)
{
    switch (t) {
    case Truncation::Head: return Qt::ElideLeft;
    case Truncation::Middle: return Qt::ElideMiddle;
    default: return Qt::ElideRight;
    }
}

} // namespace

struct TextLayout::Impl {
    std::string source;
    TextStyle style;
    std::optional<double> width;
    QFont font;
    double scale = 1;
    std::vector<Line> lines;
    bool truncated = false;
    double ascent = 0, descent = 0, lineHeight = 0;
    double cell = 0;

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

    void layout()
    {
        QString text = QString::fromStdString(source);
        if (style.uppercase)
            text = text.toUpper();
        bool mono = style.font.monospacedDigits;
        auto at = [&](double s) {
            font = fontFor(style, s);
            scale = s;
            lines = breakLines(text, font, width, mono);
        };
        at(1);
        double floor = std::clamp(style.minimumScale, 0.01, 1.0);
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
        QFontMetricsF fm(font, referenceDevice());
        if (!fits(lines) && style.truncation != Truncation::None) {
            size_t keep = style.lineLimit ? size_t(std::max(*style.lineLimit, 1)) : lines.size();
            if (lines.size() > keep) {
                // The last kept line takes the rest of the text and is elided to the width.
                QString rest;
                for (size_t i = keep - 1; i < lines.size(); ++i)
                    rest += (i == keep - 1 ? "" : " ") + lines[i].text;
                lines.resize(keep);
                lines.back().text = rest;
                truncated = true;
            }
            double limit = width ? *width : 1e9;
            for (auto& l : lines) {
                if (l.width <= limit + 0.01 && !(truncated && &l == &lines.back()))
                    continue;
                l.text = fm.elidedText(l.text, elideMode(style.truncation), limit);
                l.width = fm.horizontalAdvance(l.text) + trackingOf(l.text, font);
                truncated = true;
            }
        } else if (style.lineLimit && int(lines.size()) > *style.lineLimit) {
            lines.resize(size_t(*style.lineLimit));
            truncated = true;
        }
        ascent = fm.ascent();
        descent = fm.descent();
        lineHeight = fm.ascent() + fm.descent() + fm.leading() + style.lineSpacing;
        cell = digitCell(fm);
    }
};

TextLayout::TextLayout(std::string text, TextStyle style, std::optional<double> width)
    : impl_(std::make_unique<Impl>())
{
    impl_->source = std::move(text);
    impl_->style = std::move(style);
    impl_->width = width;
    impl_->layout();
}

TextLayout::~TextLayout() = default;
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
const std::string& TextLayout::text() const { return impl_->source; }
const TextStyle& TextLayout::style() const { return impl_->style; }

void TextLayout::draw(QPainter& p, Point origin, std::optional<double> boxWidth) const
{
    const Impl& d = *impl_;
    Size total = size();
    double box = boxWidth ? *boxWidth : d.width ? *d.width : total.width;
    QRectF area(origin.x, origin.y, std::max(box, total.width), total.height);
    p.save();
    p.setFont(d.font);
    p.setPen(QPen(toQBrush(d.style.fill, area), 0));
    QFontMetricsF fm(d.font, referenceDevice());
    double y = origin.y + d.ascent;
    for (const auto& line : d.lines) {
        double x = origin.x;
        if (d.style.alignment == TextAlignment::Center)
            x += (box - line.width) / 2;
        else if (d.style.alignment == TextAlignment::Trailing)
            x += box - line.width;
        if (!d.style.font.monospacedDigits) {
            p.drawText(QPointF(x, y), line.text);
        } else {
            QString run;
            auto flush = [&] {
                if (run.isEmpty())
                    return;
                p.drawText(QPointF(x, y), run);
                x += fm.horizontalAdvance(run);
                run.clear();
            };
            for (QChar c : line.text) {
                if (c.isDigit() && c.unicode() < 128) {
                    flush();
                    p.drawText(QPointF(x + (d.cell - fm.horizontalAdvance(c)) / 2, y), QString(c));
                    x += d.cell;
                } else {
                    run += c;
                }
            }
            flush();
        }
        y += d.lineHeight;
    }
    p.restore();
}

Size measureText(const std::string& text, const TextStyle& style, std::optional<double> width)
{
    struct Entry {
        std::string text;
        TextStyle style;
        std::optional<double> width;
        Size size;
    };
    static std::list<Entry> cache; // most recent first; main thread only
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->text == text && it->width == width && it->style == style) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().size;
        }
    Size s = TextLayout(text, style, width).size();
    cache.push_front({text, style, width, s});
    if (cache.size() > 256)
        cache.pop_back();
    return s;
}

} // namespace ovra
