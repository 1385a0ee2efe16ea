/*
 * Fills one set of callbacks over the shared widget data and hands it over whole. Three callbacks
 * ask for a refresh and three read what is held at that moment, so a read doesn't itself start a
 * refresh.
 */
#include "app/LiveInputReadings.h"
#include "scenes/LiveInputs.h"
#include "widgets/WidgetData.h"

namespace ovra {

void installLiveInputReadings()
{
    LiveInputs::Readings r;
    r.refreshTrack = [] { WidgetData::shared().refreshTrack(false); };
    r.refreshWeather = [] { WidgetData::shared().refreshWeather(); };
    r.refreshBattery = [] { WidgetData::shared().refreshBattery(); };
    r.track = []() -> std::optional<LiveInputs::Track> {
        const auto& t = WidgetData::shared().track();
        if (!t)
            return std::nullopt;
        // The values go in by position, so their order has to match the fields of
        // `LiveInputs::Track`; the weather below works the same way.
        return LiveInputs::Track{t->title, t->artist, t->playing, t->position, t->duration, t->readAt, t->app};
    };
    r.weather = []() -> std::optional<LiveInputs::Weather> {
        const auto& w = WidgetData::shared().weather();
        if (!w)
            return std::nullopt;
        return LiveInputs::Weather{w->temperature, w->code, w->city, w->sunrise, w->sunset};
    };
    r.battery = [] { return WidgetData::shared().battery(); };
    LiveInputs::setReadings(std::move(r));
}

} // namespace ovra
