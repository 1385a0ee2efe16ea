// The weather of the user's city: a geocoding request finds the place, a forecast request gives
// today's temperature, weather code, sunrise and sunset there.
#include "calendar/Url.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/QtHttpClient.h"
#include "platform/Settings.h"
#include "widgets/WidgetData.h"

#include <nlohmann/json.hpp>
#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace ovra {

namespace {

double secondsBetween(SystemTime from, SystemTime to) { return Seconds(to - from).count(); }

SystemTime plus(SystemTime t, double seconds)
{
    return t + std::chrono::duration_cast<SystemTime::duration>(Seconds(seconds));
}

// Only spaces and tabs; line breaks stay.
std::string trimmed(const std::string& s)
{
    std::size_t from = s.find_first_not_of(" \t");
    // A text of blanks alone is empty; without this check npos would go to substr, which throws.
    if (from == std::string::npos)
        return {};
    std::size_t to = s.find_last_not_of(" \t");
    return s.substr(from, to - from + 1);
}

std::string withoutTrailingSlash(std::string base)
{
    // The paths added later start with a slash, so a base from the settings that ends in one would
    // give two in a row.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

// The shortest decimal that reads back to the same double.
std::string shortest(double v)
{
    char buffer[64];
    // to_chars writes a point in whatever locale is set; a decimal comma would spoil the
    // coordinates in the request. 64 characters are more than the shortest form of a double takes.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

std::optional<json::Value> parsed(const std::string& body)
{
    // With exceptions off, a text that isn't JSON comes back as a discarded value instead of a
    // throw.
    json::Value value = json::Value::parse(body, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

const json::Value* member(const json::Value& object, const char* key)
{
    // Absent keys and values that aren't objects both give null, so callers check one thing. The
    // pointer leads into the given object and is good only as long as that lives.
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// "yyyy-MM-dd'T'HH:mm" in the named zone (the system's when there is no such zone).
std::optional<SystemTime> localTime(const std::string& text, const std::optional<std::string>& zone)
{
    int y, mo, d, h, mi;
    char tail;
    // The tail catches leftovers: a text ending in "06:1Z" also has 16 characters, but the Z makes
    // six fields instead of five, and it is refused.
    if (text.size() != 16 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d%c", &y, &mo, &d, &h, &mi, &tail) != 5)
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59)
        return std::nullopt;
    std::unique_ptr<icu::TimeZone> tz;
    if (zone) {
        tz.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*zone)));
        // ICU answers an unknown name with its "unknown" zone, not with null, so that has to be
        // compared.
        if (*tz == icu::TimeZone::getUnknown())
            tz.reset();
    }
    if (!tz)
        tz.reset(icu::TimeZone::createDefault());
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes over the zone, hence the release.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(tz.release(), status));
    if (U_FAILURE(status))
        return std::nullopt;
    // Strict mode makes getTime fail for a day the month doesn't have, such as 31 April, which
    // passes the range check above; a lenient calendar would roll it into May.
    calendar->setLenient(false);
    // A new calendar holds the current time; without clearing it, its milliseconds would stay in
    // the result.
    calendar->clear();
    // ICU counts months from 0, so April is 3.
    calendar->set(y, mo - 1, d, h, mi, 0);
    UDate ms = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    // UDate is a double of milliseconds since 1970, so it is cast to the clock's own duration.
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double, std::milli>(ms)));
}

std::optional<SystemTime> firstDate(const json::Value* daily, const char* key, const std::optional<std::string>& zone)
{
    if (!daily)
        return std::nullopt;
    const json::Value* list = member(*daily, key);
    if (!list || !list->is_array() || list->empty())
        return std::nullopt;
    // One entry that isn't a string makes the whole list unusable, even though only the first is
    // read.
    for (const json::Value& v : *list)
        if (!v.is_string())
            return std::nullopt;
    return localTime(list->front().get<std::string>(), zone);
}

const Log& log()
{
    static const Log instance("widgets");
    return instance;
}

} // namespace

HttpClient& WidgetData::http()
{
    if (sources_.http)
        return *sources_.http;
    // Made at the first request, so an object that never fetches weather never creates a client.
    if (!ownHttp_)
        ownHttp_ = std::make_unique<QtHttpClient>();
    return *ownHttp_;
}

Settings& WidgetData::settings() const { return sources_.settings ? *sources_.settings : Settings::standard(); }

std::string WidgetData::symbol(int code)
{
    if (code == 0)
        return "sun.max.fill";
    if (code == 1 || code == 2)
        return "cloud.sun.fill";
    if (code == 45 || code == 48)
        return "cloud.fog.fill";
    if (code >= 51 && code <= 57)
        return "cloud.drizzle.fill";
    if ((code >= 61 && code <= 67) || (code >= 80 && code <= 82))
        return "cloud.rain.fill";
    if ((code >= 71 && code <= 77) || code == 85 || code == 86)
        return "cloud.snow.fill";
    if (code >= 95 && code <= 99)
        return "cloud.bolt.rain.fill";
    // Code 3 ends here, as do codes that no range above covers, among them the limits -1 and 1000
    // that weatherIn clamps to.
    return "cloud.fill";
}

void WidgetData::refreshWeather(WeatherAsk ask)
{
    std::string query = trimmed(settings().string(cityKey));
    if (query.empty()) {
        weather_.reset();
        // Forgetting the query makes a late failure of a running fetch leave the back-off alone,
        // and lets the same city, entered again, past the half-hour check.
        weatherQuery_.clear();
        publish();
        return;
    }
    SystemTime now = loop().now();
    // Asked again for the same query: not while it runs, nor within half an hour of the last
    // answer. The query is compared, not the place's name, which the service may spell otherwise.
    if (weatherInFlight_ == query)
        return;
    // Another query passes this check at once, so a new city doesn't wait for the old one's half
    // hour.
    if (weatherFetchedAt_ && weatherQuery_ == query && secondsBetween(*weatherFetchedAt_, now) < weatherPeriod)
        return;
    // The back-off holds for a changed query too; only asking with Now goes past it.
    if (ask == WeatherAsk::IfDue && weatherRetryAt_ && now < *weatherRetryAt_)
        return;
    weatherFetchedAt_ = now;
    weatherQuery_ = query;
    // Set before the request starts, because weatherFailed and weatherLanded compare their query
    // with these fields.
    weatherInFlight_ = query;
    fetchWeather(query, withoutTrailingSlash(settings().string(geocodingKey, geocodingBase)),
                 withoutTrailingSlash(settings().string(forecastKey, forecastBase)));
}

namespace {

// What a reply said: not a readable answer (a failure, retried later), no weather for the query,
// or the place or the weather.
template <class T>
struct Read {
    bool failed = false;
    std::optional<T> value;
};

struct Place {
    double latitude = 0;
    double longitude = 0;
    std::string name;
};

Read<Place> placeIn(const std::string& text, const std::string& query)
{
    auto body = parsed(text);
    // A reply that isn't JSON is a failure and is tried again; one that is JSON but names no
    // usable place is an answer, and the empty result says so.
    if (!body)
        return {true, {}};
    const json::Value* results = member(*body, "results");
    if (!results || !results->is_array() || results->empty())
        return {};
    const json::Value& first = results->front();
    const json::Value* lat = member(first, "latitude");
    const json::Value* lon = member(first, "longitude");
    if (!lat || !lon || !lat->is_number() || !lon->is_number())
        return {};
    const json::Value* name = member(first, "name");
    // The service's spelling of the place is shown; the user's own text stands in when there is
    // none.
    return {false, Place{lat->get<double>(), lon->get<double>(), name && name->is_string() ? name->get<std::string>() : query}};
}

Read<WidgetData::Weather> weatherIn(const std::string& text, const std::string& city)
{
    auto body = parsed(text);
    if (!body)
        return {true, {}};
    const json::Value* current = member(*body, "current");
    const json::Value* temperature = current ? member(*current, "temperature_2m") : nullptr;
    // The temperature is the one value the weather can't do without. The code, the sunrise and the
    // sunset may each be absent.
    if (!temperature || !temperature->is_number() || !std::isfinite(temperature->get<double>()))
        return {};
    // Sunrise and sunset come as local times without an offset, so the zone named in the reply is
    // needed to turn them into moments.
    const json::Value* zone = member(*body, "timezone");
    std::optional<std::string> zoneName;
    if (zone && zone->is_string())
        zoneName = zone->get<std::string>();
    const json::Value* code = member(*current, "weather_code");
    const json::Value* daily = member(*body, "daily");
    WidgetData::Weather w;
    w.city = city;
    w.temperature = temperature->get<double>();
    // Clamped before it is narrowed to int, so a huge number can't wrap into a valid code. A
    // missing code, or one that isn't an integer, becomes 0.
    w.code = code && code->is_number_integer() ? int(std::clamp<long long>(code->get<long long>(), -1, 1000)) : 0;
    w.sunrise = firstDate(daily, "sunrise", zoneName);
    w.sunset = firstDate(daily, "sunset", zoneName);
    return {false, std::move(w)};
}

} // namespace

void WidgetData::readReply(Outcome<HttpResponse> reply, const std::string& query,
                           std::function<std::function<void()>(const std::string& body)> read)
{
    if (!reply.ok())
        return weatherFailed(query);
    MainLoop* loop = &this->loop();
    auto land = life_.guard([](const std::function<void()>& then) { then(); });
    // Here `read` runs off the main loop, so it may only parse; whatever touches the widget data
    // belongs in the function it returns, which is posted back and run through the guard.
    reader().async([loop, land, read, body = std::move(reply.value->body)]() mutable {
        std::function<void()> then = read(body);
        loop->post([land, then]() mutable { land(then); });
    });
}

void WidgetData::fetchWeather(std::string query, std::string geocoding, std::string forecast)
{
    // What a read reply leads to, back on the main loop.
    auto next = [this, query](auto read, auto found) -> std::function<void()> {
        // Sorts the three outcomes: unreadable goes to weatherFailed, no value lands as an answer
        // without weather, and a value goes to `found`, which starts the forecast or lands the
        // weather.
        return [this, query, read = std::move(read), found]() mutable {
            if (read.failed)
                return weatherFailed(query);
            if (!read.value)
                return weatherLanded(query, std::nullopt);
            found(std::move(*read.value));
        };
    };
    // The second half of the fetch. It runs on the main loop as the `found` of the search, so it
    // may use the client and the list of requests.
    auto forecastFor = [this, query, forecast, next](const Place& place) {
        HttpRequest today;
        // With timezone=auto the service answers in the place's own zone and names it, which
        // weatherIn relies on; with one forecast day the first sunrise is today's.
        today.url = forecast + "/v1/forecast?latitude=" + shortest(place.latitude) + "&longitude=" + shortest(place.longitude) +
                    "&current=" + Url::encodeQueryValue("temperature_2m,weather_code") +
                    "&daily=" + Url::encodeQueryValue("sunrise,sunset") + "&timezone=auto&forecast_days=1";
        today.timeout = std::chrono::duration_cast<Duration>(Seconds(weatherTimeout));
        // Copied, since the place is gone by the time the reply comes.
        std::string city = place.name;
        weatherRequests_.push_back(http().start(today, life_.guard([this, query, city, next](Outcome<HttpResponse> reply) {
            readReply(std::move(reply), query, [this, query, city, next](const std::string& body) {
                return next(weatherIn(body, city), [this, query](Weather w) { weatherLanded(query, std::move(w)); });
            });
        })));
    };
    HttpRequest search;
    // One result is asked for, and placeIn reads the first. The query is encoded because a city
    // may hold spaces, accents or an ampersand.
    search.url = geocoding + "/v1/search?name=" + Url::encodeQueryValue(query) + "&count=1";
    search.timeout = std::chrono::duration_cast<Duration>(Seconds(weatherTimeout));
    // Lets go of the handles of the fetch before; the forecast's handle is later added beside the
    // search's.
    weatherRequests_.clear();
    weatherRequests_.push_back(http().start(search, life_.guard([this, query, forecastFor, next](Outcome<HttpResponse> place) {
        readReply(std::move(place), query, [query, forecastFor, next](const std::string& body) {
            return next(placeIn(body, query), forecastFor);
        });
    })));
}

void WidgetData::weatherFailed(const std::string& query)
{
    // Only the fetch's own mark is removed: if another city is being fetched by now, that one
    // stays marked as running.
    if (weatherInFlight_ == query)
        weatherInFlight_.reset();
    // A failure for a replaced query says nothing about the present one, so it must not touch its
    // times or count.
    if (weatherQuery_ != query)
        return;
    // Offline, a retry every time a view asks would be a request every 2 s: back off instead.
    weatherFetchedAt_.reset();
    // Waits go 60, 120, 240, 480 and 960 seconds; the sixth would be 1920 and is cut to 1800. The
    // exponent stops at 16, so a long time offline can't make the power grow without end.
    double wait = std::min(firstWeatherRetry * std::pow(2.0, std::min(weatherFailures_, 16)), weatherPeriod);
    ++weatherFailures_;
    weatherRetryAt_ = plus(loop().now(), wait);
    log().info("The weather couldn't be fetched; trying again in {} s at the latest.", int(wait));
}

void WidgetData::weatherLanded(const std::string& query, std::optional<Weather> weather)
{
    if (weatherInFlight_ == query)
        weatherInFlight_.reset();
    // An answer without weather also ends the back-off. The fetch time stays, so a city the
    // service doesn't know is asked for again after half an hour, not at each refresh.
    weatherFailures_ = 0;
    weatherRetryAt_.reset();
    // A fetch for a city the user has since replaced never shows.
    if (trimmed(settings().string(cityKey)) != query || !weather || weather == weather_)
        return;
    weather_ = std::move(weather);
    publish();
}

} // namespace ovra
