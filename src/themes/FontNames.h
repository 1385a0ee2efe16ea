#pragma once

#include "themes/ThemeEnums.h"

#include <string_view>

namespace ovra {

// The name a font choice goes by in the font pickers and the theme format guide.
std::string_view fontDisplayName(FontChoice font);

} // namespace ovra
