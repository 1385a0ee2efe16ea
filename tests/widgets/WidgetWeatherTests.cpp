// The weather of the user's city, fetched from a loopback server that speaks the geocoding and
// forecast shapes, through the real HTTP client.
#include "../platform/BusTesting.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/QtHttpClient.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "widgets/WidgetData.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// The coordinates are compared as text in the forecast query, so changing a digit here means
// changing it there too. The name is what the weather shows as its city, however the user spelled
// it.
const std::string london = R"({"results":[{"latitude":51.50853,"longitude":-0.12574,"name":"London"}]})";
// The sun times carry no offset and mean nothing without the zone beside them. London keeps UTC in
// January, so 08:05 here stays 08:05 in UTC.
const std::string today = R"({"timezone":"Europe/London","current":{"temperature_2m":14.2,"weather_code":3},
                              "daily":{"sunrise":["2026-01-05T08:05"],"sunset":["2026-01-05T16:05"]}})";

// Takes the parts as UTC, so expected values don't depend on the zone of the machine: utc(2026, 1,
// 5, 8, 5) is midnight of that day plus 485 minutes.
SystemTime utc(int y, int mo, int d, int h, int mi)
{
    using namespace std::chrono;
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi};
}

class WeatherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // The domain has a fixed name, so values left under it by an earlier test are dropped
        // first. Clearing after the next two lines would remove the server addresses as well.
        settings.removePersistentDomain();
        settings.set(WidgetData::geocodingKey, server.url(""));
        // This base is given with a slash and the geocoding one without; the requests of both must
        // still arrive under /v1/.
        settings.set(WidgetData::forecastKey, server.url("/"));
        server.route("GET", "/v1/search", LoopbackHttpServer::json(200, london));
        server.route("GET", "/v1/forecast", LoopbackHttpServer::json(200, today));
    }
    void TearDown() override
    {
        // The order matters: the data holds a plain pointer to the client, so it goes first, and
        // the client goes while the loop it is bound to is still the main one.
        data.reset();
        http.reset();
        MainLoop::setMain(nullptr);
    }
    // Only stores the text. Nothing is fetched until the test calls refreshWeather().
    void city(const std::string& text) { settings.set(WidgetData::cityKey, text); }
    // Runs the loop in real time (the virtual clock stands) until every request so far is answered.
    void settle(std::size_t requests) { settle(server, requests); }
    // `requests` is the server's total since it started, not the number of new ones, so callers
    // add to an earlier count. Zero waits for the pending work alone.
    void settle(LoopbackHttpServer& s, std::size_t requests)
    {
        // Both halves are needed: the server counts a request when it comes in, which is before
        // the client has handled the answer, and an idle loop alone could mean that nothing was
        // sent yet.
        EXPECT_TRUE(until([&] { return s.requestCount() >= requests && loop.pendingWork() == 0; }));
    }
    // Runs the loop in real time until the predicate holds.
    bool until(const std::function<bool()>& predicate)
    {
        return test::waitFor(loop, predicate);
    }

    // Members are made in the order they are declared and destroyed in reverse. The loop comes
    // first because the client and the data below use it until they are gone.
    VirtualLoop loop;
    // The HTTP client binds to the main loop as it is made.
    struct Main {
        // SetUp() runs after every member is made, too late for the client, so the loop is
        // installed from a member's constructor that stands before it.
        explicit Main(VirtualLoop& l) { MainLoop::setMain(&l); }
    } main{loop};
    Settings settings{"widget-weather-test"};
    LoopbackHttpServer server;
    std::unique_ptr<QtHttpClient> http = std::make_unique<QtHttpClient>();
    // The client and the settings are lent as plain pointers and must outlive this object. A test
    // may replace it to start with no weather and no waiting time, keeping the same client.
    std::unique_ptr<WidgetData> data = std::make_unique<WidgetData>(
        PowerSources("/nowhere"), loop, WidgetData::Sources{.http = http.get(), .settings = &settings});
};

TEST_F(WeatherTest, FindsThePlaceThenReadsTodayThere)
{
    // Each odd character could break the query: an unescaped & would start another parameter, and
    // an unescaped # would cut off the rest as a fragment.
    city("  São Paulo & co #1\t");
    data->refreshWeather();
    // One refresh makes two requests, one after the other, since the forecast needs the
    // coordinates found by the search.
    settle(2);
    auto search = server.requestsTo("/v1/search");
    ASSERT_EQ(search.size(), 1u);
    // Trimmed, every reserved character percent-encoded, read back whole by the server.
    EXPECT_EQ(search[0].queryValue("name"), "São Paulo & co #1");
    EXPECT_EQ(search[0].queryValue("count"), "1");
    EXPECT_EQ(search[0].query.size(), 2u);
    // Checked on the raw target because the decoded value can't tell how it was encoded. The
    // letter ã is the two UTF-8 bytes C3 A3, and a space must be %20, not a plus.
    EXPECT_NE(search[0].target.find("S%C3%A3o%20Paulo%20%26%20co%20%231"), std::string::npos) << search[0].target;
    auto forecast = server.requestsTo("/v1/forecast");
    ASSERT_EQ(forecast.size(), 1u);
    std::vector<std::pair<std::string, std::string>> items = {
        {"latitude", "51.50853"}, {"longitude", "-0.12574"}, {"current", "temperature_2m,weather_code"},
        {"daily", "sunrise,sunset"}, {"timezone", "auto"}, {"forecast_days", "1"}};
    // Compares names, values and order at once. The coordinates keep all their digits: printed
    // with six significant ones, 51.50853 would become 51.5085.
    EXPECT_EQ(forecast[0].query, items);
    ASSERT_TRUE(data->weather());
    EXPECT_EQ(data->weather()->city, "London");
    EXPECT_DOUBLE_EQ(data->weather()->temperature, 14.2);
    EXPECT_EQ(data->weather()->code, 3);
    EXPECT_EQ(data->weather()->sunrise, utc(2026, 1, 5, 8, 5));
    EXPECT_EQ(data->weather()->sunset, utc(2026, 1, 5, 16, 5));
}

// What each reply shape does: the weather shown after it (from a first good fetch of another city),
// and when the same city is asked again.
TEST_F(WeatherTest, EachReplyShapeAndFailure)
{
    // The body decides, not the status: JSON that lacks what is needed waits half an hour, even
    // with a 400, while a body that isn't JSON is tried again after a minute.
    enum class Next { InHalfAnHour, AfterAMinute };
    struct Case {
        const char* name;
        std::function<void(LoopbackHttpServer&)> serve;
        std::optional<Next> next;  // none: the city's weather is shown
        // Called only when `next` is empty, so such a case must supply it; calling an empty
        // std::function throws.
        std::function<void(const WidgetData::Weather&)> check = nullptr;
    };
    const Case cases[] = {
        {"no results", [](auto& s) { s.route("GET", "/v1/search", LoopbackHttpServer::json(200, R"({"results":[]})")); },
         Next::InHalfAnHour},
        {"no results key", [](auto& s) { s.route("GET", "/v1/search", LoopbackHttpServer::json(200, R"({"generationtime_ms":0.5})")); },
         Next::InHalfAnHour},
        {"a 400 with an error body", [](auto& s) { s.route("GET", "/v1/search", LoopbackHttpServer::json(400, R"({"error": true})")); },
         Next::InHalfAnHour},
        {"no coordinates", [](auto& s) { s.route("GET", "/v1/search", LoopbackHttpServer::json(200, R"({"results":[{"name":"X"}]})")); },
         Next::InHalfAnHour},
        {"not JSON", [](auto& s) { s.route("GET", "/v1/search", LoopbackHttpServer::text(200, "<html>busy</html>")); },
         Next::AfterAMinute},
        {"forecast not JSON", [](auto& s) { s.route("GET", "/v1/forecast", LoopbackHttpServer::text(502, "Bad gateway")); },
         Next::AfterAMinute},
        {"forecast without current", [](auto& s) { s.route("GET", "/v1/forecast", LoopbackHttpServer::json(200, R"({"timezone":"UTC"})")); },
         Next::InHalfAnHour},
        {"bare forecast: code 0, no sun times, the place's own name missing",
         [](auto& s) {
             // Leaves out each optional field at once, so the fallbacks can be checked together:
             // the city as typed, code 0 and no sun times.
             s.route("GET", "/v1/search", LoopbackHttpServer::json(200, R"({"results":[{"latitude":1,"longitude":2}]})"));
             s.route("GET", "/v1/forecast", LoopbackHttpServer::json(200, R"({"current":{"temperature_2m":-0.5}})"));
         },
         std::nullopt,
         [](const WidgetData::Weather& w) {
             EXPECT_EQ(w.city, "Oslo");  // the typed text
             EXPECT_EQ(w.code, 0);
             EXPECT_DOUBLE_EQ(w.temperature, -0.5);
             EXPECT_FALSE(w.sunrise);
             EXPECT_FALSE(w.sunset);
         }},
        {"summer time, an unknown zone and a broken date",
         [](auto& s) {
             // The sunset has a space where the T belongs. Each time is read by itself, so the
             // broken one is left empty and the sunrise still shows.
             s.route("GET", "/v1/forecast", LoopbackHttpServer::json(200, R"({"timezone":"Europe/London","current":{"temperature_2m":9,"weather_code":61},
                 "daily":{"sunrise":["2024-05-01T05:32"],"sunset":["2024-05-01 20:25"]}})"));
         },
         std::nullopt,
         [](const WidgetData::Weather& w) {
             EXPECT_EQ(w.sunrise, utc(2024, 5, 1, 4, 32));  // 05:32 in London is 04:32 UTC
             EXPECT_FALSE(w.sunset);
         }},
        {"a zone the system doesn't know reads in the system's (Berlin)",
         [](auto& s) {
             // Holds only where the system's zone is Berlin, which is an hour ahead of UTC in
             // January: 08:05 there is 07:05 UTC.
             s.route("GET", "/v1/forecast", LoopbackHttpServer::json(200, R"({"timezone":"Mars/Olympus","current":{"temperature_2m":9},
                 "daily":{"sunrise":["2026-01-05T08:05"]}})"));
         },
         std::nullopt, [](const WidgetData::Weather& w) { EXPECT_EQ(w.sunrise, utc(2026, 1, 5, 7, 5)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer& fresh = server;
        // An earlier case may have replaced either route, so both good replies are put back before
        // the first fetch.
        fresh.route("GET", "/v1/search", LoopbackHttpServer::json(200, london));
        fresh.route("GET", "/v1/forecast", LoopbackHttpServer::json(200, today));
        // A new object has no weather and no waiting time, so the case before can't hold this
        // one's requests back.
        data = std::make_unique<WidgetData>(PowerSources("/nowhere"), loop,
                                            WidgetData::Sources{.http = http.get(), .settings = &settings});
        city("London");
        // The server lives through all the cases and its count keeps growing, so each step is
        // measured from here.
        std::size_t sent = fresh.requestCount();
        data->refreshWeather();
        settle(fresh, sent + 2);
        ASSERT_TRUE(data->weather());

        c.serve(fresh);
        city("Oslo");
        sent = fresh.requestCount();
        data->refreshWeather();
        // A failed search never gets to the forecast, so only one more request is certain. Where a
        // second follows, waiting for the pending work covers it.
        settle(fresh, sent + 1);
        if (!c.next) {
            ASSERT_TRUE(data->weather());
            c.check(*data->weather());
            continue;
        }
        EXPECT_EQ(data->weather()->city, "London") << "a failure keeps what was shown";
        std::size_t afterFirst = fresh.requestCount();
        loop.advance(2s);
        data->refreshWeather();
        loop.runUntilIdle();
        EXPECT_EQ(fresh.requestCount(), afterFirst) << "asked again 2 s later: nothing is sent";
        // Together with the 2 s above this makes 62 s, just past the minute, or 1792 s, just short
        // of the half hour's 1800.
        loop.advance(c.next == Next::AfterAMinute ? 60s : 1790s);
        data->refreshWeather();
        // The result is ignored because both outcomes are valid here. Where nothing should be
        // sent, the 300 ms give an unwanted request the time to show up before the count is read.
        fresh.waitForRequests(afterFirst + 1, 300ms);
        settle(fresh, 0);
        if (c.next == Next::AfterAMinute)
            EXPECT_GT(fresh.requestCount(), afterFirst) << "a failure is retried after a minute";
        else
            EXPECT_EQ(fresh.requestCount(), afterFirst) << "a wrong shape isn't asked again within half an hour";
    }
}

TEST_F(WeatherTest, TheSameQueryIsAskedOnceEachHalfHourWhateverThePlaceIsCalled)
{
    // If the typed text were compared with the name shown, the two would never match and each
    // refresh would fetch again.
    city("london");  // the service writes "London"
    data->refreshWeather();
    settle(2);
    ASSERT_TRUE(data->weather());
    for (int i = 0; i < 5; ++i) {
        loop.advance(2s);
        data->refreshWeather();
        loop.runUntilIdle();
    }
    EXPECT_EQ(server.requestCount(), 2u) << "views asking every 2 s send nothing new";
    // With the five steps of 2 s, 1810 s have passed since the fetch. The place is searched again
    // too, so the total goes from 2 to 4.
    loop.advance(1800s);
    data->refreshWeather();
    settle(4);
    EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(WeatherTest, OnlyTheCurrentCitysFetchShows)
{
    // The first city's place comes back last.
    LoopbackHttpServer slow([](const ServedRequest& r) -> LoopbackHttpServer::Reply {
        // The forecast is the same for both cities, so only the city's name can tell whose answer
        // is shown.
        if (r.path == "/v1/forecast")
            return {LoopbackHttpServer::json(200, today)};
        if (r.queryValue("name") == "Slowtown")
            return {LoopbackHttpServer::json(200, R"({"results":[{"latitude":10,"longitude":10,"name":"Slowtown"}]})"), 700ms};
        return {LoopbackHttpServer::json(200, london)};
    });
    settings.set(WidgetData::geocodingKey, slow.url(""));
    settings.set(WidgetData::forecastKey, slow.url(""));
    city("Slowtown");
    data->refreshWeather();
    // The first search must have reached the server before the city changes, or the two fetches
    // wouldn't overlap.
    ASSERT_TRUE(slow.waitForRequests(1));
    city("London");
    data->refreshWeather();
    until([&] { return data->weather().has_value(); });
    ASSERT_TRUE(data->weather());
    EXPECT_EQ(data->weather()->city, "London");
    // Outlasts the 700 ms delay in real time. The loop then runs once more, so that the late
    // answer is really delivered before the last check.
    std::this_thread::sleep_for(900ms);
    until([&] { return loop.pendingWork() == 0; });
    EXPECT_EQ(data->weather()->city, "London") << "the old city's late answer never shows";
}

TEST_F(WeatherTest, ABlankCityRemovesTheWeatherAndSendsNothing)
{
    city("London");
    data->refreshWeather();
    settle(2);
    ASSERT_TRUE(data->weather());
    // Blank text counts as no city, and unlike a failed fetch it takes away what was shown.
    for (const char* blank : {"", "   ", "\t \t"}) {
        city(blank);
        data->refreshWeather();
        loop.runUntilIdle();
        EXPECT_FALSE(data->weather()) << "'" << blank << "'";
    }
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(WeatherTest, OfflineTheRetriesBackOffButReturnAlwaysTries)
{
    LoopbackHttpServer broken([](const ServedRequest&) -> LoopbackHttpServer::Reply {
        return {LoopbackHttpServer::text(503, "<html>down</html>")};
    });
    settings.set(WidgetData::geocodingKey, broken.url(""));
    city("London");
    std::size_t attempts = 0;
    // Asks once and tells whether a request went out. `attempts` holds the total so far, and a
    // refusal costs the full 300 ms of waiting. The virtual clock stands meanwhile, so the waits
    // below stay exact.
    auto ask = [&](WidgetData::WeatherAsk how) {
        data->refreshWeather(how);
        broken.waitForRequests(attempts + 1, 300ms);
        settle(broken, 0);
        bool sent = broken.requestCount() > attempts;
        attempts = broken.requestCount();
        return sent;
    };
    ASSERT_TRUE(ask(WidgetData::WeatherAsk::IfDue));
    // Each failure doubles the wait, from a minute up to half an hour.
    for (int wait : {60, 120, 240, 480, 960, 1800, 1800}) {
        SCOPED_TRACE(wait);
        // Tries on both sides of the limit: after the first failure, 58 s is too early and 60 s is
        // due. Doubling 960 would give 1920, so the wait stops at 1800, and the second 1800 shows
        // that it stays there.
        loop.advance(std::chrono::seconds(wait - 2));
        EXPECT_FALSE(ask(WidgetData::WeatherAsk::IfDue));
        loop.advance(2s);
        EXPECT_TRUE(ask(WidgetData::WeatherAsk::IfDue));
    }
    EXPECT_TRUE(ask(WidgetData::WeatherAsk::Now)) << "Return tries at once";

    // A closed port and an answer that comes too late are failures too.
    std::string closed;
    {
        // The server ends with this block and its port closes with it; only the address is kept.
        LoopbackHttpServer gone;
        closed = gone.url("");
    }
    settings.set(WidgetData::geocodingKey, closed);
    loop.advance(1800s);
    data->refreshWeather(WidgetData::WeatherAsk::Now);
    until([&] { return loop.pendingWork() == 0; });
    LoopbackHttpServer late([](const ServedRequest&) -> LoopbackHttpServer::Reply {
        return {LoopbackHttpServer::json(200, london), 3s};
    });
    settings.set(WidgetData::geocodingKey, late.url(""));
    // The new address doesn't clear the wait: it still counts from the failure at the old one.
    data->refreshWeather(WidgetData::WeatherAsk::IfDue);
    EXPECT_FALSE(late.waitForRequests(1, 300ms)) << "the closed port's failure holds the next try back";
    data->refreshWeather(WidgetData::WeatherAsk::Now);
    ASSERT_TRUE(late.waitForRequests(1));
    // The time-out runs on the virtual clock, so it passes at once here, while the answer still
    // needs its 3 s of real time.
    loop.advance(std::chrono::seconds(int(WidgetData::weatherTimeout) + 1));
    until([&] { return loop.pendingWork() == 0; });
    EXPECT_FALSE(data->weather());
    data->refreshWeather(WidgetData::WeatherAsk::IfDue);
    loop.runUntilIdle();
    EXPECT_EQ(late.requestCount(), 1u) << "the time-out backs off like any failure";
}

TEST(WeatherSymbols, ByWeatherCode)
{
    // Codes between and outside the known groups, such as 4, 50, 100 and -1, get the plain cloud
    // that code 3 has.
    const std::pair<int, const char*> cases[] = {
        {0, "sun.max.fill"}, {1, "cloud.sun.fill"}, {2, "cloud.sun.fill"}, {3, "cloud.fill"}, {45, "cloud.fog.fill"},
        {48, "cloud.fog.fill"}, {51, "cloud.drizzle.fill"}, {52, "cloud.drizzle.fill"}, {57, "cloud.drizzle.fill"},
        {61, "cloud.rain.fill"}, {67, "cloud.rain.fill"}, {81, "cloud.rain.fill"}, {71, "cloud.snow.fill"},
        {86, "cloud.snow.fill"}, {95, "cloud.bolt.rain.fill"}, {99, "cloud.bolt.rain.fill"}, {4, "cloud.fill"},
        {50, "cloud.fill"}, {100, "cloud.fill"}, {-1, "cloud.fill"}};
    for (auto [code, symbol] : cases)
        EXPECT_EQ(WidgetData::symbol(code), symbol) << code;
}

} // namespace
} // namespace ovra
