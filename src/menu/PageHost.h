#pragma once

#include "menu/MenuPager.h"
#include "ui/views/Forward.h"

#include <memory>
#include <optional>
#include <string>

namespace ovra {

// A page of the menu in a layer of its own that the pager moves. With a key, the content is
// rebuilt only when the key or the colour scheme changes (held back while the page is off screen);
// without one, on every update. Takes the size offered.
View PageHost(std::shared_ptr<MenuPager> pager, MenuPager::Role role, std::optional<std::string> key, View content);

} // namespace ovra
