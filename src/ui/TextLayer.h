#pragma once

#include "ui/Layer.h"
#include "ui/Text.h"

namespace ovra {

// A layer that draws a string in its bounds (lines broken at the bounds' width). It draws the text
// cache's layout, the one the views measured, kept until the string, style or width changes.
class TextLayer : public Layer {
public:
    static std::shared_ptr<TextLayer> make();

    void setText(std::string text);
    const std::string& text() const { return text_; }
    // Text in runs of their own colour, font or decoration.
    void setAttributedText(AttributedText text);
    const AttributedText& attributedText() const { return runs_; }
    void setStyle(TextStyle style);
    const TextStyle& style() const { return style_; }
    enum class VerticalAlignment { Top, Center, Bottom };
    void setVerticalAlignment(VerticalAlignment v);
    // The size the text needs at a width (nothing: unbounded).
    Size preferredSize(std::optional<double> width = {}) const;

    void drawContents(Canvas& canvas, const LayerState& state) const override;
    bool hasOwnContents(const LayerState&) const override { return !text_.empty(); }
    bool drawsAlike(const Layer& other) const override;
    std::size_t drawingSignature() const override { return signature_; }

    // Lets `make` put the layer and its count in one allocation; no one else can make a key.
    class MakeKey {
        MakeKey() = default;
        friend class TextLayer;
    };
    explicit TextLayer(MakeKey) {}

protected:
    TextLayer() = default;

private:
    std::string text_;
    std::size_t signature_ = std::hash<std::string>{}(std::string()); // of text_, kept with it
    AttributedText runs_;
    TextStyle style_;
    VerticalAlignment vertical_ = VerticalAlignment::Top;
    mutable std::shared_ptr<const TextLayout> layout_;
    mutable double layoutWidth_ = -1;
};

} // namespace ovra
