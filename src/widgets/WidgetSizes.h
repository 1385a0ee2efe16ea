#pragma once

#include "platform/Geometry.h"
#include "ui/views/State.h"

#include <map>

namespace ovra {

// The measured natural sizes of a page's widgets, by their position in the stored board (not by
// identity). The live pages write them, the editor's canvas reads them.
class WidgetSizes : public Observable {
public:
    WidgetSizes() : natural(this, {}) {}
    Published<std::map<int, Size>> natural;

    // Stores the size only when it differs from the one stored, so an unchanged report publishes nothing.
    void set(int position, Size size);
};

} // namespace ovra
