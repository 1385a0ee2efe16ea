#pragma once

#include "kit/OvraPicker.h"
#include "themes/ThemeEnums.h"

#include <vector>

namespace ovra {

// The font choices of the style editors' Font menus: one entry per `FontChoice` in declaration
// order, each label drawn at 13 pt in the font it names. Built once and shared.
const std::vector<OvraOption<FontChoice>>& fontOptions();

} // namespace ovra
