/*
 * Gathers music, weather and battery readings through callbacks and passes them on in two ways:
 * info() builds the JSON for scripts, and refresh() pushes the music state to the shared shader
 * knobs. needs() decides which inputs a theme takes part in, and the other calls skip the rest.
 * Callbacks, feeder count and timer live in one static state without a lock. Each startFeeding()
 * call has to be matched by a stopFeeding() call with the same needs.
 */
#include "scenes/LiveInputs.h"
#include "calendar/Meeting.h"
#include "platform/Text.h"
#include "scenes/ShaderKnobs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>

namespace ovra::LiveInputs {

namespace {

using Seconds = std::chrono::duration<double>;

// The timer exists just while `feeders` is above zero.
struct Feeding {
    Readings readings;
    int feeders = 0;
    std::optional<Timer> timer;
};

Feeding& feeding()
{
    static Feeding f;
    return f;
}

bool contains(std::optional<std::string_view> text, std::string_view part) { return text && text->find(part) != std::string_view::npos; }

} // namespace

void setReadings(Readings readings) { feeding().readings = std::move(readings); }

Needs needs(std::optional<std::string_view> script, std::optional<std::string_view> effect)
{
    // A match anywhere counts, even inside a script's comment or a longer word.
    return {contains(script, "music") || contains(effect, "u.music"), contains(script, "weather"), contains(script, "battery")};
}

void startFeeding(Needs n)
{
    if (!n.music)
        return;
    Feeding& f = feeding();
    ++f.feeders;
    // Runs for each new feeder, so an overlay needn't wait two seconds for its first reading.
    refresh(n);
    if (!f.timer)
        f.timer = MainLoop::main().every(std::chrono::duration_cast<Duration>(Seconds(feedingSeconds)),
                                         [] { refresh({.music = true}); });
}

void stopFeeding(Needs n)
{
    if (!n.music)
        return;
    Feeding& f = feeding();
    // The floor keeps a surplus stop from making the count negative, which would end the timer too
    // early for later feeders.
    f.feeders = std::max(f.feeders - 1, 0);
    if (f.feeders == 0)
        f.timer.reset();
}

int feeders() { return feeding().feeders; }

void refresh(Needs n)
{
    const Readings& r = feeding().readings;
    if (n.music) {
        // Asked for before the track is read, so a reading that completes at once is part of this
        // push.
        if (r.refreshTrack)
            r.refreshTrack();
        std::optional<Track> track = r.track ? r.track() : std::nullopt;
        ShaderKnobs::Music music;
        if (track)
            music = {track->playing, track->position, track->duration, track->readAt};
        else
            music.readAt = MainLoop::main().now();
        ShaderKnobs::shared().setMusic(music);
    }
    if (n.weather && r.refreshWeather)
        r.refreshWeather();
    if (n.battery && r.refreshBattery)
        r.refreshBattery();
}

double position(bool playing, double position, double duration, SystemTime readAt, SystemTime now)
{
    if (duration <= 0)
        return 0;
    double since = Seconds(now - readAt).count();
    // A track read at 30 s five seconds ago is now at 35, or at 32 if that is its length. If the
    // clock was set back, `since` is negative and the position stays as read.
    if (playing && since >= 0)
        position += since;
    return std::min(position, duration);
}

// "startsIn" is in seconds and turns negative once the meeting has begun.
json::Value meetingInfo(const Meeting& m, SystemTime now)
{
    return {
        {"title", text::firstCharacters(m.title, 120)},
        {"startsIn", Seconds(m.start - now).count()},
        {"minutes", Seconds(m.end - m.start).count() / 60},
        {"attendees", m.attendeeCount},
        {"hasCallLink", m.joinURL.has_value()},
        {"calendar", text::firstCharacters(m.calendarName, 60)},
    };
}

// Only reads, refreshing nothing. A key is left out when its input isn't needed and null when it
// is needed but has no data.
json::Value info(const Meeting* meeting, SystemTime now, Needs n)
{
    const Readings& r = feeding().readings;
    json::Value out = json::Value::object();
    if (meeting)
        out["meeting"] = meetingInfo(*meeting, now);
    if (n.music) {
        std::optional<Track> t = r.track ? r.track() : std::nullopt;
        if (!t) {
            out["music"] = nullptr;
        } else {
            double pos = position(t->playing, t->position, t->duration, t->readAt, now);
            out["music"] = {
                {"playing", t->playing},
                {"title", text::firstCharacters(t->title, 120)},
                {"artist", text::firstCharacters(t->artist, 120)},
                {"position", pos},
                {"duration", t->duration},
                {"progress", t->duration > 0 ? json::Value(pos / t->duration) : json::Value(0)},
                {"app", t->app},
            };
        }
    }
    if (n.weather) {
        std::optional<Weather> w = r.weather ? r.weather() : std::nullopt;
        if (!w) {
            out["weather"] = nullptr;
        } else {
            // Counts as day when either sun time is unknown.
            bool day = !w->sunrise || !w->sunset || (*w->sunrise < now && now < *w->sunset);
            out["weather"] = {{"temperature", w->temperature}, {"code", w->code}, {"city", text::firstCharacters(w->city, 60)}, {"isDay", day}};
        }
    }
    if (n.battery) {
        std::optional<PowerSources::Battery> b = r.battery ? r.battery() : std::nullopt;
        out["battery"] = b ? json::Value{{"level", b->level}, {"charging", b->charging}} : json::Value(nullptr);
    }
    return out;
}

} // namespace ovra::LiveInputs
