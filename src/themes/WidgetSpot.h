#pragma once

#include "platform/Geometry.h"
#include "platform/Json.h"
#include "themes/SceneWhere.h"
#include "themes/WidgetKind.h"
#include "themes/WidgetOptions.h"
#include "themes/WidgetStyle.h"

#include <optional>
#include <string>

namespace ovra {

// One placed widget: its kind, where it sits on a page, its box, card, options and style.
struct WidgetSpot {
    WidgetKind kind = WidgetKind::Time;
    double x = 0.06;
    double y = 0.08;
    double size = 1.0;
    std::optional<double> w;
    std::optional<double> h;
    std::optional<WidgetCard> card;
    std::string align = "leading";
    SceneWhere show = SceneWhere::Both;
    std::optional<WidgetOptions> options;
    std::optional<WidgetStyle> style;

    WidgetSpot() = default;
    WidgetSpot(WidgetKind kind, double x, double y);
    WidgetSpot(WidgetKind kind, std::optional<std::string> look, double x, double y);

    // The style key in force: the options' style, else the kind's first, else "".
    std::string look() const;
    // Fits the box to the kind's limits; a box that isn't whole and finite is removed.
    void clampBox();

    static std::pair<Size, Size> sizeLimits(WidgetKind kind, std::string_view style);

    bool operator==(const WidgetSpot&) const = default;

    static WidgetSpot decode(const json::Value& value);
    void encode(json::Writer& writer) const;
};

} // namespace ovra
