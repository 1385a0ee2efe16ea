#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace ovra {

// Which of the user's two boards: the menu's widgets page or its home page.
enum class WidgetScreen { Widgets, Home };

std::string_view rawValue(WidgetScreen);
std::optional<WidgetScreen> widgetScreenNamed(std::string_view);
std::span<const WidgetScreen> allWidgetScreens();

} // namespace ovra
