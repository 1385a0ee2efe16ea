#pragma once

#include "calendar-views/StripRequest.h"
#include "ui/views/State.h"

namespace ovra {

// The page's latest scroll command for the day strip. Only the strip observes it, so a page step
// moves the strip without rebuilding the page around it.
class StripCommand : public Observable {
public:
    StripCommand() : request(this, StripRequest{}) {}
    Published<StripRequest> request;
};

} // namespace ovra
