#pragma once

#include "overlay/CardContext.h"
#include "platform/Color.h"
#include "platform/MainLoop.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

struct Moment;

// The meeting as a magazine's front page: a dated masthead over a double rule, the countdown in
// words, the title set large, a ruled row of facts with link-like actions, and a footer. At the
// start a rubber stamp ("NOW", then "LATE") lands across the title's top right.
struct EditorialLayout {
    CardContext ctx;

    View body() const;

    // The countdown in words: "In five minutes", "In one second", "At 3:30 PM", "Starting now",
    // "Began two minutes ago". One message per phase, in the string table's language.
    static std::string spelled(const Moment& m, SystemTime start);
    // Red on a light page, else the accent.
    static Color markColor(const OverlayTheme& theme);
    // The stamp's look for a moment with an urgency, in phases go and late.
    struct StampLook {
        double opacity = 0;
        double scale = 1;
    };
    static StampLook stampLook(const Moment& m);

private:
    View masthead() const;
    View fact(const std::string& label, const std::string& value) const;
    View actions() const;
    View footer() const;
    View live() const;
};

} // namespace ovra
