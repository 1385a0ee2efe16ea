#pragma once

#include "themes/WidgetStyle.h"
#include "ui/views/Forward.h"
#include "ui/views/State.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

class WidgetEditSession;

// The gallery's "All Widgets" popover: the card, corners, strength, font, highlight and text colour
// that every widget falls back to. Each control changes one field and writes the whole style back.
struct WidgetStyleDetails {
    Binding<WidgetStyle> style;

    static constexpr double width = 320;
    static constexpr double sliderWidth = 180;
    static constexpr double defaultRadius = 16;

    // The colour keys offered and their labels, in order.
    static const std::vector<std::pair<std::string, std::string>>& colorChoices();
    // The slider positions for an unset field.
    static double corners(const WidgetStyle& style);
    static double strength(const WidgetStyle& style);

    // The binding the gallery hands in: reads the style in effect, writes one "style" edit of the
    // session (no style when every field is unset). Writes after the session has gone are dropped.
    static Binding<WidgetStyle> sessionStyle(const std::shared_ptr<WidgetEditSession>& session);

    View body() const;
};

} // namespace ovra
