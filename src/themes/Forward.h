#pragma once

// Declarations of the theme records' types, for headers that only pass them along.

namespace ovra {

struct OverlayTheme;
struct ThemeStyle;
struct ThemeRules;
struct ThemePreset;
struct ThemeBackground;
struct CustomTheme;
struct CustomEffect;
struct OverlayOptions;
struct WidgetOptions;
struct WidgetSpot;
struct WidgetStyle;
struct WidgetGroup;
struct Scene;
struct Prop;
struct SceneScript;
struct SwipeIn;
struct SwipeInPreset;
struct CardGrid;
struct CardBlock;
struct CardPlacement;
enum class WidgetKind;
enum class BackgroundKind;
enum class ThemeLayout;
enum class ThemeTier;
enum class SceneWhere;

} // namespace ovra
