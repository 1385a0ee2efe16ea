/*
 * Stores the flag; a real change is published before onChange hears it.
 */
#include "menu/AppearanceUI.h"

namespace ovra {

void AppearanceUI::setCustomizing(bool on)
{
    if (customizing_ == on)
        return;
    customizing_ = on;
    publishChange();
    if (onChange)
        onChange(on);
}

} // namespace ovra
