#pragma once

#include "calendar/Meeting.h"
#include "platform/HttpRequestHandle.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/PowerSources.h"
#include "platform/Signal.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class HttpClient;
struct HttpResponse;
class MediaPlayers;
template <class T>
struct Outcome;
class Scheduler;
class Settings;
struct SpotifyPick;

// The live data every widget shares, wherever it is drawn: today's meetings, the battery, the
// weather of the user's city and what a media player plays, with the questions several widgets ask
// of the working day. Main loop only; the battery and the players are read on serial queues and the
// weather over HTTP, and each result lands back here.
class WidgetData {
public:
    using Battery = PowerSources::Battery;
    struct Load {
        int minutes = 0;
        SystemTime nextBreak;
    };

    // What a player plays. "Spotify" is the Spotify player's bus name; "Music" any other player.
    struct Track {
        std::string title;
        std::string artist;
        bool playing = false;
        std::string app;  // "Spotify" or "Music"
        std::optional<std::string> artwork;  // https only
        double position = 0;  // seconds at `readAt`
        double duration = 0;  // seconds; 0 when the player gives none
        std::optional<std::string> url;
        bool shuffling = false;
        std::string album;
        bool repeating = false;
        double volume = 0;  // 0…100
        SystemTime readAt;
        std::string player;  // the player's own name, shown for "Music"
        std::string busName;
        bool operator==(const Track&) const = default;
    };

    struct Weather {
        std::string city;
        double temperature = 0;  // °C
        int code = 0;  // WMO weather interpretation code
        std::optional<SystemTime> sunrise;
        std::optional<SystemTime> sunset;
        bool operator==(const Weather&) const = default;
    };

    // Where the live data comes from; each unset one is the process's own.
    struct Sources {
        HttpClient* http = nullptr;
        Settings* settings = nullptr;
        MediaPlayers* players = nullptr;
        std::string spotifyName;  // the Spotify player's bus name; the usual one when empty
    };

    // Whether a weather refresh may wait out its back-off (views asking) or not (Return in a field).
    enum class WeatherAsk { IfDue, Now };

    static constexpr double batteryPeriod = 60;
    static constexpr double weatherPeriod = 1800;
    static constexpr double weatherTimeout = 15;
    static constexpr double firstWeatherRetry = 60;  // doubles after each failure, up to weatherPeriod
    static constexpr double trackPeriod = 2;
    static constexpr double rereadDelay = 0.4;  // after shuffle and repeat
    static constexpr const char* cityKey = "weatherCity";
    static constexpr const char* geocodingKey = "weatherGeocodingBase";
    static constexpr const char* forecastKey = "weatherForecastBase";
    static constexpr const char* geocodingBase = "https://geocoding-api.open-meteo.com";
    static constexpr const char* forecastBase = "https://api.open-meteo.com";
    static constexpr const char* spotifyWebPlayer = "open.spotify.com";

    static WidgetData& shared();
    WidgetData(PowerSources power, MainLoop& loop);
    WidgetData(PowerSources power, MainLoop& loop, Sources sources);
    ~WidgetData();

    // Today's meetings that count for the widgets (not all-day, not declined), sorted by start.
    const std::vector<Meeting>& today() const { return today_; }
    const std::optional<Battery>& battery() const { return battery_; }
    const std::optional<Weather>& weather() const { return weather_; }
    const std::optional<Track>& track() const { return track_; }
    // The end of a break the load face started.
    const std::optional<SystemTime>& breakUntil() const { return breakUntil_; }
    void setBreakUntil(std::optional<SystemTime> until);
    // True while the players refuse the application's calls; written by the music control.
    bool musicBlocked() const { return musicBlocked_; }
    void setMusicBlocked(bool blocked);
    // Whether an overlay window shows now; a player's change then reads the players at once.
    std::function<bool()> overlayShowing;

    // Follows the scheduler's meeting list from now on (listener "widgetData").
    void attach(Scheduler& scheduler);
    // Keeps the meetings of now's day; `now` comes from the application clock.
    void setMeetings(const std::vector<Meeting>& meetings, SystemTime now);

    // Free seconds left in the workday between the hours `start` and `end` of now's day.
    double freeTime(SystemTime now, double start, double end) const;
    // The first meeting starting after `after` that isn't `skipping`, else one in progress.
    std::optional<Meeting> nextUp(SystemTime after, const std::optional<std::string>& skipping) const;
    // Booked minutes of the day and the end of the chain of meetings with gaps under half an hour.
    Load load(SystemTime now) const;

    // Reads the battery, at most once a minute; observers hear of a reading that differs from the last.
    void refreshBattery();
    // Believable meetings, track, weather and battery for previews and snapshots, around the
    // application clock.
    void useSamples();
    // Runs the body with the samples in place, then puts back what was shown before (also when the
    // body throws), so an inspection or a preview leaves the user's widgets as they were.
    void withSamples(const std::function<void()>& body);
    // What the widgets show, so that a tool run that replaces it can give it back.
    struct Shown {
        std::vector<Meeting> today;
        std::optional<Battery> battery;
        std::optional<Weather> weather;
        std::optional<Track> track;
    };
    Shown shown() const { return {today_, battery_, weather_, track_}; }
    // Shows exactly these (today's meetings as given, not filtered by day) and tells the observers.
    void show(Shown shown);

    // The samples for the scope's life: what was shown before comes back when it ends.
    class SampleScope {
    public:
        explicit SampleScope(WidgetData& data) : data_(data), shown_(data.shown()) { data.useSamples(); }
        ~SampleScope() { data_.show(std::move(shown_)); }
        SampleScope(const SampleScope&) = delete;
        SampleScope& operator=(const SampleScope&) = delete;

    private:
        WidgetData& data_;
        Shown shown_;
    };

    // The weather of the trimmed "weatherCity" setting, fetched again after half an hour; after a
    // failed fetch the next one waits a minute, doubling up to half an hour, unless asked `Now`.
    void refreshWeather(WeatherAsk ask = WeatherAsk::IfDue);
    // The symbol for a weather code.
    static std::string symbol(int code);

    // Reads the players unless a reading started less than two seconds ago (or `force`).
    void refreshTrack(bool force);
    // Commands change the published track at once; the next reading corrects them.
    void playPause();
    // "next track", "previous track", "shuffle" or "repeat"; other texts do nothing.
    void spotify(const std::string& command);
    void seekSpotify(double seconds);
    void setSpotifyVolume(double volume);
    // Keeps the pick as the newest recent one and plays it in Spotify; the track is read again
    // (forced) once the play command went out.
    void playSpotify(const SpotifyPick& pick);
    // The recent picks as playSpotify keeps them, newest first.
    std::vector<SpotifyPick> recentSpotifyPicks() const;
    // The web player link of "spotify:<kind>:<id>"; nothing for any other text.
    static std::optional<std::string> openURL(const std::string& spotifyURI);
    // The level a volume request sends: capped at 100, rounded, 0 for negative or not a number.
    static int volumeLevel(double volume);

    // Called after anything published changed.
    Subscription observe(std::function<void()> observer);

private:
    struct Controls;
    HttpClient& http();
    Settings& settings() const;
    MediaPlayers& players() const;
    std::string spotifyName() const;
    void publish() { changed_.send(); }
    void fetchWeather(std::string query, std::string geocoding, std::string forecast);
    // Reads a reply's body on the reader queue (JSON and time zones are the costly part); what
    // `read` returns runs back on the main loop. A failed request fails the query at once.
    void readReply(Outcome<HttpResponse> reply, const std::string& query,
                   std::function<std::function<void()>(const std::string& body)> read);
    void weatherFailed(const std::string& query);
    void weatherLanded(const std::string& query, std::optional<Weather> weather);
    void watchPlayers();
    void readPlayers();
    // Runs `command` on the music queue against the Spotify player, when it says it can.
    void command(std::function<void(MediaPlayers&, const std::string& name, const Controls& can)> command);

    WidgetData(PowerSources power, MainLoop* loop, Sources sources);
    // The loop given, else the process's main loop of the moment.
    MainLoop& loop() const;
    // The reading queue of loop(); made anew when that loop changed.
    SerialQueue& reader();

    PowerSources power_;
    MainLoop* ownLoop_ = nullptr;
    Sources sources_;
    std::unique_ptr<HttpClient> ownHttp_;
    std::unique_ptr<SerialQueue> reader_;
    std::uint64_t readerLoop_ = 0;  // serial of the loop that made reader_
    std::vector<Meeting> today_;
    std::optional<Battery> battery_;
    std::optional<Weather> weather_;
    std::optional<Track> track_;
    std::optional<SystemTime> breakUntil_;
    bool musicBlocked_ = false;
    Subscription musicBlockedChanges_;
    std::optional<SystemTime> batteryFetchedAt_;
    // The weather's throttle: when the last fetch started and for which query; while one runs, the
    // query it asks; after failures, when the next may start.
    std::optional<SystemTime> weatherFetchedAt_;
    std::string weatherQuery_;
    std::optional<std::string> weatherInFlight_;
    int weatherFailures_ = 0;
    std::optional<SystemTime> weatherRetryAt_;
    std::vector<HttpRequestHandle> weatherRequests_;
    std::optional<SystemTime> trackFetchedAt_;
    // Readings started before the latest command are dropped, so they can't undo its change.
    unsigned long commandCount_ = 0;
    std::shared_ptr<Controls> controls_;
    Subscription playerChanges_;
    bool watchingPlayers_ = false;
    Timer reread_;
    Signal<> changed_;
    Lifetime life_;
};

} // namespace ovra
