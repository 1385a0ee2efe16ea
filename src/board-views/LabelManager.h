#pragma once

#include "board/BoardStore.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

// The panel in which the user adds, renames and deletes the board's labels. It keeps only what is
// being typed and the label whose deletion awaits confirmation; every change goes to the store.
class LabelManager {
public:
    LabelManager(OverlayTheme theme, BoardStore& store = BoardStore::shared());

    View body() const;

    static constexpr double width = 280;
    // The list's height: 32 per label, at most 260.
    static double listHeight(std::size_t labels);

    const OverlayTheme theme;
    BoardStore& store;
};

} // namespace ovra
