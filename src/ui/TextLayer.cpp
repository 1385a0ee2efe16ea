/*
 * Holds attributed text with a style and draws it in the layer's bounds, using layouts from the
 * shared text cache. The setters ignore equal values; a real change marks the layer changed, and a
 * new text or style also drops the held layout. Drawing fetches a layout when none is held or the
 * width differs.
 */
#include "ui/TextLayer.h"

#include "ui/Canvas.h"

#include <typeinfo>

namespace ovra {

std::shared_ptr<TextLayer> TextLayer::make() { return std::make_shared<TextLayer>(MakeKey()); }

void TextLayer::setText(std::string text)
{
    // Equal characters are not enough: a plain string must still replace runs that carry
    // attributes.
    if (text == text_ && runs_.isPlain())
        return;
    setAttributedText(AttributedText(std::move(text)));
}

void TextLayer::setAttributedText(AttributedText text)
{
    if (text == runs_)
        return;
    runs_ = std::move(text);
    text_ = runs_.string();
    signature_ = std::hash<std::string>{}(text_);
    layout_.reset();
    changed(true);
}

void TextLayer::setStyle(TextStyle style)
{
    if (style == style_)
        return;
    style_ = std::move(style);
    layout_.reset();
    changed(true);
}

void TextLayer::setVerticalAlignment(VerticalAlignment v)
{
    if (v == vertical_)
        return;
    // The layout stays, since drawContents works out the vertical offset itself.
    vertical_ = v;
    changed(true);
}

Size TextLayer::preferredSize(std::optional<double> width) const { return measureText(runs_, style_, width); }

bool TextLayer::drawsAlike(const Layer& other) const
{
    // Both types must match exactly, as a subclass could draw more than the fields compared here.
    if (typeid(*this) != typeid(TextLayer) || typeid(other) != typeid(TextLayer) || !drawsOwnPartsAlike(other))
        return false;
    const auto& text = static_cast<const TextLayer&>(other);
    return text_ == text.text_ && runs_ == text.runs_ && style_ == text.style_ && vertical_ == text.vertical_;
}

void TextLayer::drawContents(Canvas& canvas, const LayerState& s) const
{
    Layer::drawContents(canvas, s);
    double w = s.bounds.width;
    if (!layout_ || layoutWidth_ != w) {
        layout_ = sharedTextLayout(runs_, style_, w);
        layoutWidth_ = w;
    }
    // Text taller than the bounds gets a negative offset: height 20 centred in 10 starts at -5.
    double h = layout_->size().height, y = 0;
    if (vertical_ == VerticalAlignment::Center)
        y = (s.bounds.height - h) / 2;
    else if (vertical_ == VerticalAlignment::Bottom)
        y = s.bounds.height - h;
    canvas.drawText(*layout_, {0, y}, w);
}

} // namespace ovra
