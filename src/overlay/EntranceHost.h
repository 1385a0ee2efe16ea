#pragma once

#include "themes/ThemeEnums.h"
#include "ui/views/Forward.h"

#include <functional>
#include <memory>
#include <string>

namespace ovra {

class ClickThroughAreas;
class RevealDriver;

// The name of the layer that holds the hosted foreground (tools find the card's container by it).
inline constexpr const char* entranceLayerName = "entrance";

// Hosts the overlay's foreground in a tree of its own, rebuilt only when `id` changes, and plays the
// card's entrance once on the layer that holds it (opacity, a scale-and-offset sublayer transform
// and a blur, committed as layer animations). With a reveal driver that follows a swipe, the driver
// shows the content instead and no entrance plays. Takes exactly the size it is offered.
View EntranceHost(std::string id, EntranceStyle style, std::shared_ptr<RevealDriver> reveal,
                  std::shared_ptr<ClickThroughAreas> clickThrough, std::function<View()> content);

// The entrance's start look for a style (shown false) or its final state (shown true), drawn in
// place without animation: renders that are not live.
View EntranceEffect(View content, EntranceStyle style, bool shown);

} // namespace ovra
