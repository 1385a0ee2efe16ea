/*
 * Saves the application clock and the still density, overrides them on request and then installs
 * sample widget data; the destructor removes the samples first and restores both values.
 */
#include "connector/PreviewScope.h"

#include "backgrounds/ShaderLayer.h"
#include "platform/OvraClock.h"
#include "scenes/ShaderKnobs.h"
#include "widgets/WidgetData.h"

namespace ovra {

class WidgetSamples {
public:
    WidgetData::SampleScope scope{WidgetData::shared()};
};

PreviewScope::PreviewScope(Settings settings) : clock_(OvraClock::override), stillScale_(ShaderStill::scale())
{
    if (settings.moment)
        OvraClock::override = settings.moment;
    if (settings.stillScale)
        ShaderStill::setScale(*settings.stillScale);
    ShaderKnobs::shared().remove("preview");
    // A constructor that throws doesn't get its destructor run, so the saved values are put back
    // by hand.
    try {
        // The samples sit around the (pinned) clock.
        samples_ = std::make_unique<WidgetSamples>();
    } catch (...) {
        OvraClock::override = clock_;
        ShaderStill::setScale(stillScale_);
        throw;
    }
}

PreviewScope::~PreviewScope()
{
    samples_.reset();
    OvraClock::override = clock_;
    ShaderStill::setScale(stillScale_);
}

} // namespace ovra
