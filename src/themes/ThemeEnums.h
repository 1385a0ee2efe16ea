#pragma once

#include "platform/FontDesign.h"

#include <optional>
#include <span>
#include <string_view>

namespace ovra {

// The closed vocabularies of a theme. Each case's raw value is its name, spelled exactly.
enum class BackgroundKind { Blur, Solid, Gradient, Image };
enum class FontChoice { Standard, Rounded, Serif, Mono, Instrument, Fraunces, Grotesk, Jetbrains, Terminal, Outfit, Pingfang, Hiragino, Mincho };
enum class WeightChoice { Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };
enum class ButtonShape { Pill, Rounded, Square };
enum class SecondaryLook { Soft, Outline, Ghost };
enum class CardLook { None, Glass, Solid };
enum class ThemeLayout { Classic, Shell, Editorial, Horizon, Sky, Breath, Mission, NowPlaying, Poster, Invitation, Observatory, Scroll, Grid };
enum class MenuSurface { Solid, Glass };
enum class EntranceStyle { Rise, Bloom, Drift, Drop, Typewriter };
enum class AnimatedKind { Aurora, Starfield, Scanlines, Rain, Synthwave, Fog, Liquid, Silk, Nebula, Ink, Custom };
enum class ThemeTier { Designed, Minimal, Custom };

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
