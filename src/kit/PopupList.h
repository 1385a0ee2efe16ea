#pragma once

#include "kit/PopupCenter.h"
#include "kit/PopupListModel.h"

#include <memory>

namespace ovra {

// The list of an open popup list: an optional filter line, then the rows (scrolling past 350 pt),
// highlighted by the pointer and the keys.
View PopupListView(std::shared_ptr<PopupListModel> model, const OverlayTheme& theme);

// The card size of a list: (width + 10) × (min(rows, 350) + 33 when filterable + 10).
Size popupListSize(const PopupListModel& model);

// Opens rows as a popup list anchored to a view; the list takes the keyboard and closes when an
// item runs (before its action).
void presentList(std::vector<PopupRow> rows, const PopupAnchor& from, const OverlayTheme& theme,
                 PopupPlacement placement, std::function<void()> onDismiss = {});

// The list font: the theme's face at 13 pt, else the system font at 13 pt.
Font popupListFont(const OverlayTheme& theme);

} // namespace ovra
