#pragma once

#include "overlay/CardContext.h"
#include "platform/MainLoop.h"
#include "ui/views/Forward.h"

#include <string>
#include <vector>

namespace ovra {

// One meeting on the overlay. It chooses the layout that draws it: the theme's designed layout when
// one is installed, else the classic card (placed on the 24 × 16 grid when the theme has a
// placement), and hands the placement's parts to whichever it shows.
// Made from the same fields as every card's context.
struct MeetingCard : CardContext {
    View body() const;

    // "Starts in 2:05", "Starting now" (−4 … 0 s) or "Started 1:10 ago".
    static std::string countdown(SystemTime start, SystemTime now);

private:
    View classic() const;
    View placedClassic() const;
    View stack(const std::vector<CardPart>& parts) const;
    View part(CardPart part) const;
    View card() const;
    View designed(View layout) const;
};

} // namespace ovra
