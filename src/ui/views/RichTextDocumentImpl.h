#pragma once

// The rich editor's model as its view reads it (internal to the toolkit).

#include "ui/views/GlyphStretch.h"
#include "ui/views/RichTextInput.h"
#include "ui/views/View.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

inline constexpr int styleProperty = QTextFormat::UserProperty + 1;
inline constexpr int kindProperty = QTextFormat::UserProperty + 2;
// What is drawn, where it differs from what is held.
inline constexpr int shownStyleProperty = QTextFormat::UserProperty + 3;
inline constexpr int shownLinkProperty = QTextFormat::UserProperty + 4;

inline QString q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string u(const QString& s)
{
    QByteArray b = s.toUtf8();
    return {b.constData(), size_t(b.size())};
}
inline QColor qcolor(const Color& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

inline std::optional<std::string> linkOf(const QTextCharFormat& f)
{
    if (!f.isAnchor() || f.anchorHref().isEmpty())
        return std::nullopt;
    return u(f.anchorHref());
}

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
    bool drawsCaret = false; // focused, and the caret not hidden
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

// A paragraph's stamp, held by its block until a change report covers the block.
struct Stamp final : QTextBlockUserData {
    explicit Stamp(std::uint64_t value) : value(value) {}
    std::uint64_t value;
    // How far the block's glyphs reach above and below its box, laid out at `inkWidth`.
    double inkWidth = -1;
    double inkAbove = 0, inkBelow = 0;
};

// The look of a paragraph kind, style and link (the default look without a look callback).
RichFormat lookOf(const RichTextDocument& d, int kind, int style, bool link);
QTextBlockFormat blockFormat(const RichTextDocument& d, int kind);
// The block's stamp, a new one when a change dropped it.
std::uint64_t stampOf(RichTextDocument::Impl& i, QTextBlock b);

} // namespace ovra
