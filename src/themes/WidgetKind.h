#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovra {

enum class WidgetKind { Time, Meetings, Day, Board, Music, Text, Image, Weather, System, Bluetooth, Reminders, Breathe };

std::string_view rawValue(WidgetKind);
std::optional<WidgetKind> widgetKindNamed(std::string_view);
const std::vector<WidgetKind>& allWidgetKinds();
std::string_view label(WidgetKind);
std::string_view blurb(WidgetKind);
std::string_view symbol(WidgetKind);

struct WidgetGroup {
    std::string_view title;
    std::vector<WidgetKind> kinds;
};
const std::vector<WidgetGroup>& widgetGroups();

// Names of older widget kinds and what they became: a kind and, for most, a style key.
const std::vector<std::string_view>& legacyWidgetNames();
std::optional<std::pair<WidgetKind, std::optional<std::string_view>>> legacyWidget(std::string_view name);

} // namespace ovra
