#pragma once

#include <optional>
#include <string_view>

namespace ovra {

// Where a scene item shows: everywhere, only on the meeting overlay, or only on the desktop.
enum class SceneWhere { Both, Overlay, Desktop };

std::string_view rawValue(SceneWhere);
std::optional<SceneWhere> sceneWhereNamed(std::string_view);

} // namespace ovra
