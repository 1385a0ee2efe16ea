// The settings page's "Widgets" section: the weather city as typed, Return fetching the weather of
// that city at once (a blank one removing it), and the note on what widgets show.
#include "platform/FakeHttpClient.h"
#include "support/AccessibilityTree.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ViewHost.h"
#include "platform/Signal.h"
#include "ui/views/Leaves.h"
#include "ui/views/Shapes.h"
#include "ui/views/Stacks.h"
#include "ui/views/View.h"
#include "widgets/SpotifyConnection.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetSettingsSection.h"

#include <QtCore/qnamespace.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <optional>

namespace ovra {
namespace {

// The place search's answer, with the coordinates. The fake client gives it for whatever city is
// asked, so Paris is answered with London too.
const std::string london = R"({"results":[{"latitude":51.50853,"longitude":-0.12574,"name":"London"}]})";
const std::string today = R"({"timezone":"Europe/London","current":{"temperature_2m":14.2,"weather_code":3},
                              "daily":{"sunrise":["2026-01-05T08:05"],"sunset":["2026-01-05T16:05"]}})";

// Matches the label or the value, so a field can be found by what it holds as well as by its name.
// The result points into the given elements and lasts only as long as they do.
const AccessibilityElement* find(const std::vector<AccessibilityElement>& elements, const std::string& text)
{
    return ovra::testing::findFirst(elements, [&](const AccessibilityElement& e) { return e.label == text || e.value == text; });
}

class WidgetSettingsSectionTest : public ::testing::Test {
protected:
    // The store is emptied before the data and the view are built, so both start with no city. It
    // stands in for the standard settings as well as being handed to the data, so whichever way
    // the section writes the city, city() reads it back.
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        Settings::redirectStandard(store);
        store->removePersistentDomain();
        data = std::make_unique<WidgetData>(PowerSources("/nowhere"), loop,
                                            WidgetData::Sources{.http = &http, .settings = store.get()});
        // The builder runs again when the section is rebuilt and asks for the data each time, so
        // the data has to outlive the host.
        host = std::make_unique<ViewHost>(
            [this] { return WidgetSettingsSection{OverlayTheme::named("midnight"), data.get()}.body().frame(340, std::nullopt); },
            Size{340, 400});
        host->update();
    }
    // Takes down in the reverse order: the host first, since its builder uses the data, then the
    // data, which uses the loop and the store. The domain is removed last of the store's uses so
    // nothing stays behind after the run.
    void TearDown() override
    {
        host.reset();
        data.reset();
        store->removePersistentDomain();
        Settings::redirectStandard(nullptr);
        MainLoop::setMain(nullptr);
    }
    // A copy: the next reading replaces the tree.
    std::optional<AccessibilityElement> shown(const std::string& text)
    {
        // Queued work runs first, so that a change it makes is in the update, and the tree is read
        // from the updated views.
        loop.runUntilIdle();
        host->update();
        tree = host->accessibilityTree();
        const AccessibilityElement* found = find(tree, text);
        return found ? std::optional(*found) : std::nullopt;
    }
    // Clicks the middle of the field as a user would, since keys go to whatever has focus. The
    // assertions here leave only this helper; a test calling it runs on after a failure.
    void focusField()
    {
        // The field is the element between the heading and the note.
        shown("Widgets");
        ASSERT_GE(tree.size(), 3u);
        // Points into the tree last read, so nothing may call shown() while it is in use.
        const AccessibilityElement* field = &tree[1];
        Point at{field->frame.x + field->frame.width / 2, field->frame.y + field->frame.height / 2};
        WindowEvent down{WindowEvent::Type::PointerDown, at, {}, 1, 0, {}, 0};
        WindowEvent up = down;
        up.type = WindowEvent::Type::PointerUp;
        host->handle(down);
        host->handle(up);
        ASSERT_TRUE(host->focused());
    }
    // Typed characters come with key 0 and their text; Backspace and Return come as a Qt key
    // without text. The loop runs and the view updates after each key, so the next one meets a
    // field that has caught up.
    void key(int k, std::string text = {})
    {
        host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, k, std::move(text), 0});
        loop.runUntilIdle();
        host->update();
    }
    std::string city() { return store->string(WidgetData::cityKey, ""); }
    // Counts place searches only. The forecast that follows a search is a request too and would
    // otherwise double the numbers.
    std::size_t searches() const
    {
        std::size_t n = 0;
        for (const HttpRequest& r : http.requests())
            n += r.url.find("/v1/search") != std::string::npos;
        return n;
    }

    // Members are destroyed from the last to the first, so the loop, the store and the client
    // outlive the data and the host built on them.
    VirtualLoop loop;
    // The process id keeps test processes running side by side out of each other's settings.
    std::shared_ptr<Settings> store = std::make_shared<Settings>("widget-settings-" + std::to_string(::getpid()));
    // Tells the two services apart by the path: a search gets the coordinates, any other request
    // gets the weather.
    FakeHttpClient http{[](const HttpRequest& request) {
        bool search = request.url.find("/v1/search") != std::string::npos;
        return HttpResponse{200, {{"Content-Type", "application/json"}}, search ? london : today};
    }};
    std::unique_ptr<WidgetData> data;
    std::unique_ptr<ViewHost> host;
    std::vector<AccessibilityElement> tree;
};

TEST_F(WidgetSettingsSectionTest, HeadingFieldAndNote)
{
    // Both results are copies, so the heading's frame can still be compared after the note's
    // lookup has replaced the tree.
    auto heading = shown("Widgets");
    ASSERT_TRUE(heading);
    auto note = shown("Themes can show the time, your meetings and day, music, notes and quotes, pictures, weather, "
                       "your reminders, Bluetooth headphones, battery and system stats, and a breathing guide. Ovra "
                       "supplies the data; shared themes never see it. Weather comes from Open-Meteo.");
    ASSERT_TRUE(note);
    // Top to bottom: the heading, the field, the note wrapping over lines.
    EXPECT_LT(heading->frame.y, note->frame.y);
    EXPECT_GT(note->frame.height, 30) << "the note wraps";
    // A city stored elsewhere (the weather option row) is what the field edits.
    store->set(WidgetData::cityKey, std::string("Lisbon"));
    // The city was stored after the host was built. Focusing updates the view first, so the key is
    // added to "Lisbon"; a stale, empty field would leave just "!".
    focusField();
    key(0, "!");
    EXPECT_EQ(city(), "Lisbon!");
}

TEST_F(WidgetSettingsSectionTest, EveryKeystrokeIsStoredAndReturnFetchesAtOnce)
{
    focusField();
    std::vector<std::string> stored;
    for (const char* c : {"L", "o", "n"}) {
        key(0, c);
        stored.push_back(city());
    }
    EXPECT_EQ(stored, (std::vector<std::string>{"L", "Lo", "Lon"}));
    // The trailing space is stored as typed. Trimming belongs to the fetch, which the request's
    // address shows at the end of the test.
    for (const char* c : {"d", "o", "n", " "})
        key(0, c);
    EXPECT_EQ(city(), "London ");
    EXPECT_EQ(searches(), 0u) << "typing fetches nothing";

    // The searches are the running total since the test began, not those of the step.
    struct Step {
        const char* what;
        int backspaces;
        const char* typed;
        std::size_t searches;
        bool weather;
    };
    // Each step continues from the text the one before left. Seven backspaces clear "London " with
    // its space, and five clear "Paris". The total stays at 2 in the last two steps because a
    // blank city removes the weather without a request.
    const Step steps[] = {
        {"Return fetches the trimmed city", 0, "", 1, true},
        {"the same city within the half hour is not asked again", 0, "", 1, true},
        {"another city is", 7, "Paris", 2, true},
        {"a cleared city and Return remove the weather", 5, "", 2, false},
        {"a blank one too", 0, "  ", 2, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (int i = 0; i < step.backspaces; ++i)
            key(Qt::Key_Backspace);
        for (const char* c = step.typed; *c; ++c)
            key(0, std::string(1, *c));
        key(Qt::Key_Return);
        EXPECT_EQ(searches(), step.searches);
        EXPECT_EQ(bool(data->weather()), step.weather);
    }
    ASSERT_FALSE(http.requests().empty());
    // The "&" straight after the name proves the space was trimmed; an encoded space would stand
    // between them.
    EXPECT_NE(http.requests().front().url.find("name=London&"), std::string::npos) << http.requests().front().url;
}

// An account the row can drive: its state and what was asked of it.
struct FakeSpotify {
    // In the order the tests fill it: connected, the account's name, sign-in under way, and an
    // error to show.
    SpotifyConnection::State state;
    int signIns = 0;
    int signOuts = 0;
    Signal<> changed;
    // The state is replaced before observers are told, because they read it again through the
    // connection when they hear of the change.
    void set(SpotifyConnection::State s)
    {
        state = std::move(s);
        changed.send();
    }
    // The functions hold this object's address, so it must stay where it is and outlive the
    // connection.
    SpotifyConnection connection()
    {
        SpotifyConnection c;
        c.state = [this] { return state; };
        // Signing in stops at the waiting state, as it would while a browser is open; the test
        // ends it by calling set().
        c.signIn = [this] {
            ++signIns;
            set({false, std::nullopt, true, std::nullopt});
        };
        c.signOut = [this] {
            ++signOuts;
            set({});
        };
        c.observe = [this](std::function<void()> f) { return changed.connect(std::move(f)); };
        c.logo = [](double size) { return Circle(Paint(Color::rgb(0.12, 0.84, 0.38))).frame(size, size); };
        return c;
    }
};

class SpotifyRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // The section gets no widget data here, only the connection, so the row is tested without
        // a store or a client.
        host = std::make_unique<ViewHost>(
            [this] {
                // On a dark page, as the menu shows it.
                return ZStack({Rectangle(Color::rgb(0.07, 0.08, 0.11)),
                               WidgetSettingsSection{OverlayTheme::named("midnight"), nullptr, &connection}.body().frame(
                                   340, std::nullopt)});
            },
            Size{340, 400});
        host->update();
    }
    void TearDown() override
    {
        host.reset();
        MainLoop::setMain(nullptr);
    }
    std::optional<AccessibilityElement> shown(const std::string& text)
    {
        loop.runUntilIdle();
        host->update();
        tree = host->accessibilityTree();
        const AccessibilityElement* found = find(tree, text);
        return found ? std::optional(*found) : std::nullopt;
    }
    // Looks the element up anew each time, because an earlier press may have changed the row and
    // moved it. Ends with an update so that the next lookup sees the result.
    void click(const std::string& text)
    {
        auto element = shown(text);
        ASSERT_TRUE(element) << text;
        Point at{element->frame.x + element->frame.width / 2, element->frame.y + element->frame.height / 2};
        WindowEvent down{WindowEvent::Type::PointerDown, at, {}, 1, 0, {}, 0};
        WindowEvent up = down;
        up.type = WindowEvent::Type::PointerUp;
        host->handle(down);
        host->handle(up);
        loop.runUntilIdle();
        host->update();
    }
    // Writes the row under "png" in the working directory to be looked at; nothing compares the
    // pictures.
    void picture(const std::string& name)
    {
        std::string dir = (std::filesystem::current_path() / "png").string();
        std::filesystem::create_directories(dir);
        host->update();
        host->writePng(dir + "/spotify-row-" + name + ".png", 2, 0);
    }

    VirtualLoop loop;
    // Declared before the connection, which is made from it and keeps pointing to it.
    FakeSpotify spotify;
    SpotifyConnection connection = spotify.connection();
    std::unique_ptr<ViewHost> host;
    std::vector<AccessibilityElement> tree;
};

TEST_F(SpotifyRowTest, ConnectsWaitsAndDisconnects)
{
    ASSERT_TRUE(shown("Spotify playlists in the widget"));
    picture("signed-out");
    click("Connect");
    EXPECT_EQ(spotify.signIns, 1);
    auto waiting = shown("Waiting\u2026");
    ASSERT_TRUE(waiting);
    picture("waiting");
    // The press lands on the row while the state still says signing in, so the count must stay at
    // 1.
    click("Waiting\u2026");
    EXPECT_EQ(spotify.signIns, 1) << "a second press while signing in starts nothing";

    // Plays the end of the sign-in, which the fake leaves to the test.
    spotify.set({true, "Ana B", false, std::nullopt});
    ASSERT_TRUE(shown("Spotify: Ana B"));
    picture("signed-in");
    click("Disconnect");
    EXPECT_EQ(spotify.signOuts, 1);
    EXPECT_TRUE(shown("Connect"));
}

TEST_F(SpotifyRowTest, ANamelessAccountIsConnectedAndAnErrorShowsUnderTheRow)
{
    // Connected, without a name and with an error at once: the label falls back to "connected",
    // and the error adds a line without taking away Disconnect.
    spotify.set({true, std::nullopt, false, "Couldn't load your playlists."});
    auto label = shown("Spotify: connected");
    ASSERT_TRUE(label);
    auto error = shown("Couldn't load your playlists.");
    ASSERT_TRUE(error);
    EXPECT_GT(error->frame.y, label->frame.y);
    EXPECT_TRUE(shown("Disconnect"));
    picture("signed-in-error");
}

} // namespace
} // namespace ovra
