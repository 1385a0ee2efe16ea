#pragma once

#include "board/BoardStore.h"
#include "themes/OverlayTheme.h"

#include <functional>
#include <string>
#include <vector>

namespace ovra {

struct OvraMenuItem;

// What a board hands down to all of its views.
struct BoardContext {
    OverlayTheme theme;
    // The theme's look, composed by the board widget; rows compare it instead of the theme.
    std::string lookKey;
    // Off for a still picture (preview, gallery tile, capture): no input, no menus.
    bool live = false;
    // The labels the board offers, in the order given.
    std::vector<BoardStore::Tag> tags;
    std::function<void()> manageLabels;
    // Where every change goes: the shared store in the app, a store of their own in tests.
    BoardStore* store = nullptr;

    BoardStore& board() const { return store ? *store : BoardStore::shared(); }
    // The names of the tags with these ids, in tag order; unknown ids are skipped.
    std::vector<std::string> names(const std::vector<std::string>& ids) const;
    // "Labels", one row per tag (checked when in `on`), then "Edit labels…" or "New label…".
    std::vector<OvraMenuItem> labelItems(const std::vector<std::string>& on,
                                         std::function<void(const std::string&)> toggle) const;
};

} // namespace ovra
