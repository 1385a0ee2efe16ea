#pragma once

#include <array>

namespace ovra {

// The menu's destinations, in compass order.
enum class MenuTab { Settings, Appearance, Customize, Widgets, Home, Calendar };
inline constexpr std::array<MenuTab, 6> allMenuTabs{MenuTab::Settings, MenuTab::Appearance, MenuTab::Customize,
                                                    MenuTab::Widgets,  MenuTab::Home,       MenuTab::Calendar};

// The page a menu view opens on.
enum class MenuPage { Home, Calendar };

const char* name(MenuTab tab);

} // namespace ovra
