#pragma once

#include <cstddef>

namespace ovra::SceneLimits {

// The hard caps of a sanitised scene, also stated to the assistant in the scene guide.
constexpr std::size_t props = 40;
constexpr std::size_t widgets = 10;
constexpr double particles = 400;
constexpr int physicsProps = 30;
constexpr std::size_t behaviours = 6;
constexpr std::size_t reactions = 8;
constexpr std::size_t pathCharacters = 4000;
constexpr std::size_t scriptCharacters = 24000;
constexpr std::size_t idCharacters = 40;
constexpr std::size_t textCharacters = 80;

} // namespace ovra::SceneLimits
