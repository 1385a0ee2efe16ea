/*
 * Sets content to opacity 0 while settings show, keeping it in the tree.
 */
#include "menu/NavFade.h"

#include "menu/MenuNavigation.h"
#include "ui/views/View.h"

namespace ovra {

View navFade(View content, const MenuNavigation& nav) { return content.opacity(nav.showingSettings() ? 0 : 1); }

} // namespace ovra
