/*
 * Puts a shadow around a view and lets it swell with the meeting's urgency. Without an urgency in
 * the environment the shadow is fixed and no timeline is made.
 */
#include "overlay/UrgencyGlow.h"

#include "overlay/OverlayEnvironment.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

View UrgencyGlow(View content, Color color, double base, double radius, double boost)
{
    // Captures by value, since the component's body runs after this call's arguments are gone.
    return Component("UrgencyGlow", [=](Scope& scope) {
        auto urgency = scope.environment(urgencyKey);
        if (!urgency)
            return content.shadow(color.opacity(base), radius);
        Urgency u = *urgency;
        return LiveWindowTimeline(u.start - std::chrono::seconds(60), u.start + std::chrono::seconds(8), "title glow",
                                  [=](SystemTime d) {
                                      double c = u.intensity(d);
                                      // Before the last minute the glow rests at its base.
                                      if (d < u.start - std::chrono::seconds(60))
                                          c = 0;
                                      // With base 0.3, boost 0.5 and c = 1 the opacity is 0.8 and
                                      // a radius of 10 becomes 14.
                                      return content.shadow(color.opacity(std::min(base + c * boost, 1.0)), (1 + 0.4 * c) * radius);
                                  });
    });
}

} // namespace ovra
