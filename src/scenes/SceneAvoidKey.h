#pragma once

#include "platform/Geometry.h"

#include <any>
#include <optional>
#include <vector>

namespace ovra {

// The meeting card's rectangle as its parts publish it (a frame preference): none is the null
// rectangle, which contributes nothing; the published rectangles are united.
namespace SceneAvoidKey {

inline constexpr const char* name = "SceneAvoidKey";

// The union of the rectangles a reader of the preference received; none when none was published.
std::optional<Rect> combined(const std::vector<std::any>& values);
// Both null, or every edge within `tolerance` (strictly).
bool close(const std::optional<Rect>& a, const std::optional<Rect>& b, double tolerance);

} // namespace SceneAvoidKey

} // namespace ovra
