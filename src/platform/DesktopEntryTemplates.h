#pragma once

#include <string_view>

namespace ovra {

// resources/desktop's files, built in.
extern const std::string_view desktopEntryTemplate;
extern const std::string_view mimePackageTemplate;
// The application icon (a 512-unit view box).
extern const std::string_view appIconSVG;

} // namespace ovra
