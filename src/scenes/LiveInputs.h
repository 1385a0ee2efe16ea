#pragma once

#include "platform/Json.h"
#include "platform/MainLoop.h"
#include "platform/PowerSources.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

struct Meeting;

// The world outside the overlay that scene scripts and effects may read: which inputs a theme
// needs, the music reading kept fresh for effects while such a theme shows, and the live data a
// script receives. Main thread only.
namespace LiveInputs {

struct Needs {
    bool music = false;
    bool weather = false;
    bool battery = false;
    bool any() const { return music || weather || battery; }
    bool operator==(const Needs&) const = default;
};

struct Track {
    std::string title;
    std::string artist;
    bool playing = false;
    double position = 0;  // seconds at `readAt`
    double duration = 0;
    SystemTime readAt;
    std::string app;
};

struct Weather {
    double temperature = 0;
    int code = 0;
    std::string city;
    std::optional<SystemTime> sunrise;
    std::optional<SystemTime> sunset;
};

// Where the readings come from: the application points these at its shared widget data (a layer
// above this one). Unset ones read as missing and refresh nothing.
struct Readings {
    std::function<void()> refreshTrack;  // unforced: at most one reading per two seconds
    std::function<void()> refreshWeather;
    std::function<void()> refreshBattery;
    std::function<std::optional<Track>()> track;
    std::function<std::optional<Weather>()> weather;
    std::function<std::optional<PowerSources::Battery>()> battery;
};

constexpr double feedingSeconds = 2.0;

void setReadings(Readings readings);

// Plain substring tests: the script for all three, the effect for "u.music" only.
Needs needs(std::optional<std::string_view> script, std::optional<std::string_view> effect);

// Counted: the two-second music refresh runs while at least one overlay asks for it. Both act only
// when music is needed.
void startFeeding(Needs needs);
void stopFeeding(Needs needs);
int feeders();

// Refreshes the needed sources once; music also goes to the shader knobs.
void refresh(Needs needs);

// "meeting" when one is given; "music", "weather" and "battery" when needed (null without data).
json::Value info(const Meeting* meeting, SystemTime now, Needs needs);

// The dictionary a script sees of a meeting.
json::Value meetingInfo(const Meeting& meeting, SystemTime now);

// Seconds into the track at `now`: advanced while playing, capped at the duration; 0 without one.
double position(bool playing, double position, double duration, SystemTime readAt, SystemTime now);

} // namespace LiveInputs

} // namespace ovra
