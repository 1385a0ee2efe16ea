#pragma once

#include "platform/Geometry.h"

namespace ovra {

struct WidgetSpot;

// One placed widget in its card. The helpers below are plain functions of the spot, shared by the
// grid, the boards and every face.
class WidgetView {
public:
    // The box a widget takes when its spot gives no width and height, by kind and look.
    static Size natural(const WidgetSpot& spot);
    // Whether the content hangs from the top of its frame instead of being centred.
    static bool topAligned(const WidgetSpot& spot);
};

} // namespace ovra
