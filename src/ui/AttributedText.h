#pragma once

#include "platform/Color.h"
#include "ui/Font.h"
#include "ui/Paint.h"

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

    const std::vector<TextRun>& runs() const { return runs_; }
    // The runs' text, joined.
    std::string string() const;
    bool empty() const;
    // Whether any run carries attributes of its own.
    bool isPlain() const;

    friend bool operator==(const AttributedText&, const AttributedText&) = default;

private:
    std::vector<TextRun> runs_;
};

} // namespace ovra
