#pragma once

#include "ui/views/Forward.h"

namespace ovra {

class MenuNavigation;

// Hides content while the settings page shows.
View navFade(View content, const MenuNavigation& nav);

} // namespace ovra
