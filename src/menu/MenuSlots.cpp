/*
 * Holds the one set of slots the process shares, made on first use.
 */
#include "menu/MenuSlots.h"

namespace ovra {

MenuSlots& MenuSlots::shared()
{
    static MenuSlots slots;
    return slots;
}

} // namespace ovra
