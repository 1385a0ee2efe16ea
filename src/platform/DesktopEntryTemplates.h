#pragma once

#include <string_view>

namespace ovra {

// resources/desktop's files, built in.
extern const std::string_view desktopEntryTemplate;
extern const std::string_view mimePackageTemplate;

} // namespace ovra
