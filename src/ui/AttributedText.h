#pragma once

#include "platform/Color.h"
#include "ui/Font.h"
#include "ui/Paint.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// What a run of text changes from the style it is drawn with; anything unset is the style's.
struct TextAttributes {
    std::optional<Paint> fill;
    std::optional<Font> font;
    std::optional<double> tracking;
    std::optional<bool> underline, strikethrough;
    std::optional<Color> underlineColor, strikethroughColor; // unset: the run's fill

    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

struct TextRun {
    std::string text;
    TextAttributes attributes;

    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Text made of runs that differ in colour, font or decoration, laid out and wrapped as one text.
class AttributedText {
public:
    AttributedText() = default;
    AttributedText(std::string text) { append(std::move(text)); }

    AttributedText& append(std::string text, TextAttributes attributes = {});
    AttributedText& append(const AttributedText& other);
    friend AttributedText operator+(AttributedText a, const AttributedText& b) { return a.append(b); }

    const std::vector<TextRun>& runs() const { return runs_ ? *runs_ : noRuns(); }
    // The runs' text, joined.
    std::string string() const;
    bool empty() const;
    // Whether any run carries attributes of its own.
    bool isPlain() const;

    // Copies of one text share its runs: they compare equal without reading them.
    friend bool operator==(const AttributedText& a, const AttributedText& b)
    {
        return a.runs_ == b.runs_ || a.runs() == b.runs();
    }

private:
    static const std::vector<TextRun>& noRuns();
    // The runs to change, copied first while other texts share them.
    std::vector<TextRun>& ownRuns();

    // A text is copied into views, layers and the layouts made of it: the runs are shared between
    // the copies, never changed while shared.
    std::shared_ptr<std::vector<TextRun>> runs_;
};

} // namespace ovra
