/*
 * Starts each published value of the editing state empty and returns them to empty when editing
 * ends.
 */
#include "widgets/WidgetEditState.h"

namespace ovra {

WidgetEditState::WidgetEditState()
    : boards(this, std::nullopt), ids(this, std::nullopt), style(this, std::nullopt), lifted(this, std::nullopt),
      pages(this, {})
{
}

void WidgetEditState::end()
{
    // Cleared first, so no lifted index remains once the boards are gone.
    lifted.set(std::nullopt);
    ids.set(std::nullopt);
    style.set(std::nullopt);
    boards.set(std::nullopt);
    pages.set({});
}

} // namespace ovra
