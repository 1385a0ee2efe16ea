#pragma once

namespace ovra {

// In-process notifications the overlay posts (NotificationCenter::shared()).
// Typed characters for the overlay's scene; the object is the text.
inline constexpr const char* ovraSceneKey = "ovraSceneKey";
// Menu paging; the object is an integer as text: +1 or −1 from a sideways swipe, 0 from Tab, −1
// from Shift-Tab.
inline constexpr const char* ovraMenuPage = "ovraMenuPage";
// Posted by the theme editor's Edit Widgets link: the menu opens the widget editor on its widgets page.
inline constexpr const char* ovraMenuEditWidgets = "ovraMenuEditWidgets";
// The Left and Right arrows in the menu: "-1" and "1".
inline constexpr const char* ovraMenuArrow = "ovraMenuArrow";
// A prepared menu's reveal was committed; no object.
inline constexpr const char* ovraMenuShown = "ovraMenuShown";

} // namespace ovra
