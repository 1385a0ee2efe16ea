#pragma once

#include "platform/FontDesign.h"

#include <optional>
#include <span>
#include <string_view>

namespace ovra {

// The closed vocabularies of a theme. Each case's raw value is its name, spelled exactly.
enum class BackgroundKind { blur, solid, gradient, image };
enum class FontChoice { standard, rounded, serif, mono, instrument, fraunces, grotesk, jetbrains, terminal, outfit, pingfang, hiragino, mincho };
enum class WeightChoice { thin, light, regular, medium, semibold, bold, heavy, black };
enum class ButtonShape { pill, rounded, square };
enum class SecondaryLook { soft, outline, ghost };
enum class CardLook { none, glass, solid };
enum class ThemeLayout { classic, shell, editorial, horizon, sky, breath, mission, nowPlaying, poster, invitation, observatory, scroll, grid };
enum class MenuSurface { solid, glass };
enum class EntranceStyle { rise, bloom, drift, drop, typewriter };
enum class AnimatedKind { aurora, starfield, scanlines, rain, synthwave, fog, liquid, silk, nebula, ink, custom };
enum class ThemeTier { designed, minimal, custom };

// Raw values of every case, in declared order.
template <class E> std::span<const std::string_view> rawValues();
template <> std::span<const std::string_view> rawValues<BackgroundKind>();
template <> std::span<const std::string_view> rawValues<FontChoice>();
template <> std::span<const std::string_view> rawValues<WeightChoice>();
template <> std::span<const std::string_view> rawValues<ButtonShape>();
template <> std::span<const std::string_view> rawValues<SecondaryLook>();
template <> std::span<const std::string_view> rawValues<CardLook>();
template <> std::span<const std::string_view> rawValues<ThemeLayout>();
template <> std::span<const std::string_view> rawValues<MenuSurface>();
template <> std::span<const std::string_view> rawValues<EntranceStyle>();
template <> std::span<const std::string_view> rawValues<AnimatedKind>();
template <> std::span<const std::string_view> rawValues<ThemeTier>();

template <class E>
std::string_view rawValue(E value)
{
    return rawValues<E>()[std::size_t(value)];
}

// The case whose raw value equals the text exactly; no trimming, no case folding.
template <class E>
std::optional<E> fromRawValue(std::string_view text)
{
    auto names = rawValues<E>();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text)
            return E(i);
    return std::nullopt;
}

// The font face of a choice (none for the system font) and its system font design.
std::optional<std::string_view> face(FontChoice choice);
FontDesign design(FontChoice choice);

} // namespace ovra
