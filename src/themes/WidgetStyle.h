#pragma once

#include "platform/Json.h"
#include "themes/ThemeEnums.h"

#include <optional>
#include <string>

namespace ovra {

enum class WidgetCard { None, Glass, Solid };
std::string_view rawValue(WidgetCard);
template <> std::span<const std::string_view> rawValues<WidgetCard>();
std::optional<WidgetCard> widgetCardNamed(std::string_view);

// The card styling of widgets, for a whole page or for one widget.
struct WidgetStyle {
    std::optional<WidgetCard> card;
    std::optional<double> radius;
    std::optional<double> opacity;
    std::optional<FontChoice> font;
    std::optional<std::string> accent;
    std::optional<std::string> text;

    // Every field the other style sets wins.
    WidgetStyle merged(const std::optional<WidgetStyle>& other) const;
    WidgetStyle sanitised() const;

    bool operator==(const WidgetStyle&) const = default;

    static WidgetStyle decode(const json::Value& value);
    void encode(json::Writer& writer) const;
};

} // namespace ovra
