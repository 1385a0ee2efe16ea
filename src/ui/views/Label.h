#pragma once

#include "ui/views/ViewValue.h"

#include <string>

namespace ovra {

// A title beside its symbol; the symbol follows the font's size and weight.
View Label(std::string title, std::string symbol);
View Label(View title, std::string symbol);

} // namespace ovra
