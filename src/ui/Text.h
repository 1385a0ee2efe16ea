#pragma once

#include "ui/AttributedText.h"
#include "ui/Font.h"
#include "platform/Geometry.h"
#include "platform/HAlign.h"
#include "ui/Paint.h"

#include <memory>
#include <optional>
#include <string>

class QPainter;

namespace ovra {

enum class Truncation { Tail, Head, Middle, None };
enum class TextCase { AsWritten, Upper, Lower };

struct TextStyle {
    Font font;
    Paint fill = Color::black(); // a colour or a gradient over the text's box
    HAlign alignment = HAlign::Leading;
    std::optional<int> lineLimit; // nothing: as many lines as needed
    Truncation truncation = Truncation::Tail;
    double lineSpacing = 0; // extra points between lines
    double tracking = 0; // extra points between characters
    double minimumScale = 1; // shrink-to-fit floor, 0…1
    TextCase textCase = TextCase::AsWritten;
    bool underline = false, strikethrough = false;
    std::optional<Color> underlineColor, strikethroughColor; // unset: the text's fill

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A laid-out text: measure it, then draw it. Lines break at `width` (nothing: one line per
// paragraph). When it does not fit the line limit the font shrinks, down to minimumScale, then the
// last line is truncated. The runs of an attributed text override the style where they say so
// (a run's font shrinks with the rest).
class TextLayout {
public:
    TextLayout(std::string text, TextStyle style, std::optional<double> width = {});
    TextLayout(AttributedText text, TextStyle style, std::optional<double> width = {});
    // The lines of `shaped` drawn as `text` in `style`, which lay out alike: the same characters in
    // the same fonts, broken, shrunk and truncated alike (fills, decorations and alignment differ).
    TextLayout(const TextLayout& shaped, AttributedText text, TextStyle style);
    ~TextLayout();
    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;

    // The size the text takes (its widest line × its lines' height).
    Size size() const;
    int lineCount() const;
    // The font scale shrink-to-fit chose (1 when the text fits).
    double appliedScale() const;
    bool isTruncated() const;
    // Baseline of the first line from the top.
    double firstBaseline() const;

    // Draws with the top-left of the text box at `origin`; `boxWidth` aligns lines (defaults to the
    // layout width or the text's own width).
    void draw(QPainter& painter, Point origin, std::optional<double> boxWidth = {}) const;

    const std::string& text() const;
    const AttributedText& attributedText() const;
    const TextStyle& style() const;

    // Whether laying the text out at `width` gives these same lines, sizes and baselines (drawn with
    // that box width): unbounded, it is untruncated, no wider than `width` and no line ends in a
    // space; laid out at a width, `width` is narrower, it is neither truncated nor shrunk, and every
    // line still fits `width` as the line breaker measures it.
    bool standsForWidth(double width) const;

private:
    struct Impl;
    // Lets go of a layout on the thread whose fonts shaped it.
    struct Release {
        void operator()(Impl* impl) const;
    };
    std::unique_ptr<Impl, Release> impl_;
};

// Size of a text under a style and width, from a cache of recent layouts.
Size measureText(const std::string& text, const TextStyle& style, std::optional<double> width = {});
Size measureText(const AttributedText& text, const TextStyle& style, std::optional<double> width = {});
// Baseline of the first line from the top, from the same cache.
double measureFirstBaseline(const AttributedText& text, const TextStyle& style, std::optional<double> width = {});
// The same cache's layout, shared and never changed, so safe to draw from any thread. One layout
// may stand for several widths: draw it with the box width given.
std::shared_ptr<const TextLayout> sharedTextLayout(const AttributedText& text, const TextStyle& style,
                                                   std::optional<double> width = {});

} // namespace ovra
