// The inspector as the user drives it: typed text, choices and the undo steps they make.
#include "DetailsTesting.h"

#include "../platform/BusTesting.h"
#include "platform/LoopbackHttpServer.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "widget-editor/WidgetDetailRows.h"
#include "widget-editor/WidgetOptionEdits.h"
#include "widgets/WidgetData.h"

#include <chrono>
#include <thread>

namespace ovra {
namespace {

using testing::DetailsTest;

// The position is the same for all widgets here, as these tests look at options and sizes and not
// at placement.
WidgetSpot spot(WidgetKind kind, std::optional<std::string> look = std::nullopt)
{
    return WidgetSpot(kind, std::move(look), 0.1, 0.1);
}

// Time is the kind whose width is checked for several looks: the world clock is wide, while the
// plain clock and no look at all are narrow. The other kinds are checked without a look.
TEST(WidgetDetailsWidth, WideKindsAndTheWorldClockTake360Points)
{
    struct Case {
        WidgetKind kind;
        std::optional<std::string> look;
        bool wide;
    } cases[] = {
        {WidgetKind::Time, std::string("world"), true}, {WidgetKind::Time, std::string("clock"), false},
        {WidgetKind::Time, std::nullopt, false},        {WidgetKind::Text, std::nullopt, true},
        {WidgetKind::Music, std::nullopt, true},        {WidgetKind::System, std::nullopt, true},
        {WidgetKind::Meetings, std::nullopt, true},     {WidgetKind::Day, std::nullopt, true},
        {WidgetKind::Board, std::nullopt, false},       {WidgetKind::Image, std::nullopt, false},
        {WidgetKind::Weather, std::nullopt, false},     {WidgetKind::Bluetooth, std::nullopt, false},
        {WidgetKind::Reminders, std::nullopt, false},   {WidgetKind::Breathe, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WidgetDetails::wide(spot(c.kind, c.look)), c.wide) << rawValue(c.kind) << " " << c.look.value_or("-");
}

// Typing goes through the real field one key at a time, so the limit is tested while the text
// grows and not on a finished string. The last five characters must leave the stored label
// unchanged.
TEST_F(DetailsTest, AFortyFiveCharacterLabelStoresFortyAndIsOneUndoStep)
{
    open({spot(WidgetKind::Meetings, std::string("countdown"))});
    auto field = fieldBeside("Label");
    ASSERT_TRUE(field);
    click(field->center());
    type(std::string(45, 'x'));
    EXPECT_EQ(options().label, std::string(40, 'x'));
    EXPECT_EQ(session->history().size(), 1u) << "the run of keystrokes is one step";
    // One undo takes away the whole label, not just its last letter.
    session->undo();
    settle();
    EXPECT_FALSE(options().label);
    // Dereferencing `options` relies on them still being set. They are, because the countdown look
    // is stored there and came before the typing.
    EXPECT_FALSE(widget().options->label) << "the countdown look stays";
}

// The two choices are told apart by whether a target is stored: "A date" sets one and "My next
// meeting" clears it.
TEST_F(DetailsTest, ChoosingADateStoresAWeekAheadAndShowsTheDateRow)
{
    open({spot(WidgetKind::Meetings, std::string("countdown"))});
    ASSERT_TRUE(clickOn("A date"));
    auto target = options().target;
    ASSERT_TRUE(target);
    // The expected stamp is worked out from the loop's own clock, not the system's, so the result
    // doesn't depend on the day the test runs.
    EXPECT_EQ(*target, WidgetOptionEdits::stamp(loop.now() + std::chrono::hours(24 * 7)));
    // Counted before the repeated click, so that a write of the same value would show up as an
    // extra step.
    std::size_t steps = session->history().size();
    ASSERT_TRUE(clickOn("A date"));
    EXPECT_EQ(options().target, target) << "choosing it again writes nothing";
    EXPECT_EQ(session->history().size(), steps);
    ASSERT_TRUE(clickOn("My next meeting"));
    EXPECT_FALSE(options().target);
}

// The stored list and the text in the field differ while the user types. After "Europe/London, "
// the list has one entry, and if the field were refilled from it the separator would vanish and
// the next zone would run into the first.
TEST_F(DetailsTest, TimeZonesKeepTheTypedTextWhileFocusedAndStoreTheList)
{
    open({spot(WidgetKind::Time, std::string("world"))});
    auto field = fieldBeside("Time zones");
    ASSERT_TRUE(field);
    click(field->center());
    type("Europe/London, Asia/Tokyo");
    EXPECT_EQ(options().zones, (std::vector<std::string>{"Europe/London", "Asia/Tokyo"}))
        << "a typed \", \" must survive until the next zone";
    // Carries on in the same focused field, so these keystrokes still belong to the undo step
    // begun above.
    type(", Europe/Lndon");
    EXPECT_TRUE(shows("Not a time zone: Europe/Lndon"));
    EXPECT_EQ(session->history().size(), 1u);
}

// Reset clears the width and the height and puts the size back to 1. Undo has to restore the
// dimensions together, or the widget would end up with one of them.
TEST_F(DetailsTest, ResetsThreeWritesAreOneUndoStep)
{
    WidgetSpot s = spot(WidgetKind::Weather);
    s.w = 304;
    s.h = 144;
    open({s});
    EXPECT_TRUE(shows("304 \u00d7 144"));
    ASSERT_TRUE(clickOn("Reset"));
    EXPECT_FALSE(widget().w);
    EXPECT_FALSE(widget().h);
    EXPECT_EQ(widget().size, 1);
    EXPECT_TRUE(shows("Natural"));
    // The button goes away once there is nothing left to reset.
    EXPECT_FALSE(shows("Reset"));
    EXPECT_EQ(session->history().size(), 1u);
    session->undo();
    settle();
    EXPECT_EQ(widget().w, 304);
    EXPECT_EQ(widget().h, 144);
}

// A look is stored by its key in the options. The first look in the list is the default and is
// stored as nothing, so going back to it removes the options object as well.
TEST_F(DetailsTest, StyleRowsFollowTheBoardAndTheFirstLookUnsets)
{
    open({spot(WidgetKind::Time)});
    EXPECT_TRUE(shows("Clock"));
    EXPECT_TRUE(shows("Time"));
    ASSERT_TRUE(clickOn("Date"));
    EXPECT_EQ(options().style, "date");
    EXPECT_TRUE(shows(DetailRows::personalNote));
    ASSERT_TRUE(clickOn("Clock"));
    EXPECT_FALSE(widget().options) << "the first look with nothing else set leaves no options";

    // Opening again replaces the board and the session, so the steps above leave no trace here. On
    // Home the list of looks has no "Clock".
    open({spot(WidgetKind::Time, std::string("date"))}, 0, WidgetScreen::Home);
    EXPECT_FALSE(shows("Clock")) << "Home draws its own clock";
    EXPECT_TRUE(shows("World"));
    ASSERT_TRUE(clickOn("Month"));
    EXPECT_EQ(options().style, "month");
}

// Looking for "Remove Widget" as well proves that the inspector was really built; without it, an
// empty view would pass the check for a missing "Style" row.
TEST_F(DetailsTest, KindsWithoutLooksHaveNoStyleRow)
{
    for (WidgetKind kind : {WidgetKind::Text, WidgetKind::Image, WidgetKind::Weather, WidgetKind::System,
                            WidgetKind::Bluetooth, WidgetKind::Breathe}) {
        open({spot(kind)});
        EXPECT_FALSE(shows("Style")) << rawValue(kind);
        EXPECT_TRUE(shows("Remove Widget")) << rawValue(kind);
    }
}

// The link is stored even while it is incomplete, and the note beneath it follows each stage:
// empty, not yet a link, and a usable link. The row for the button's name appears once any link is
// stored.
TEST_F(DetailsTest, APlaylistLinkIsTrimmedAndJudgedAsItIsTyped)
{
    open({spot(WidgetKind::Music)});
    EXPECT_TRUE(shows("Optional. Search always plays in the Spotify app on this computer."));
    EXPECT_FALSE(shows("Button name"));
    auto field = fieldBeside("Playlist");
    ASSERT_TRUE(field);
    click(field->center());
    type("spotify");
    EXPECT_EQ(options().link, "spotify");
    EXPECT_TRUE(shows("That isn't a Spotify link yet."));
    EXPECT_TRUE(shows("Button name"));
    // Continues after "spotify", so the field now holds the full address and one trailing space.
    // The space must not reach the stored link.
    type(":playlist:37i9dQZF1DXcBWIGoYBM5M ");
    EXPECT_EQ(options().link, "spotify:playlist:37i9dQZF1DXcBWIGoYBM5M") << "trimmed";
    EXPECT_TRUE(shows("Shows a Play button when nothing is playing. Shared with the theme."));
}

// A photo and a built-in picture exclude each other, so the choice clears one and sets the other.
TEST_F(DetailsTest, ChoosingABuiltInPictureOverAPhotoIsOneUndoStep)
{
    WidgetSpot s = spot(WidgetKind::Image);
    s.options = WidgetOptions{};
    // The test only compares this text before and after, so it needn't be a real picture.
    s.options->photo = "cGhvdG8=";
    open({s});
    EXPECT_TRUE(shows("My picture"));
    EXPECT_TRUE(shows("Change…"));
    ASSERT_TRUE(choose("My picture", "Zen garden"));
    EXPECT_FALSE(options().photo);
    EXPECT_EQ(options().image, "zen");
    EXPECT_EQ(session->history().size(), 1u) << "the picture's two writes share the widget's step";
    session->undo();
    settle();
    EXPECT_EQ(options().photo, "cGhvdG8=");
    EXPECT_FALSE(options().image);
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

using testing::DetailsTest;

// The city lives in the settings under "weatherCity", outside the board. Typing it must therefore
// leave no undo step and must not create options on the widget.
TEST_F(DetailsTest, TheCityIsASettingAsTypedAndNoEditOfTheWidget)
{
    open({WidgetSpot(WidgetKind::Weather, 0.1, 0.1)});
    auto field = fieldBeside("City");
    ASSERT_TRUE(field);
    click(field->center());
    type(" Paris ");
    EXPECT_EQ(Settings::standard().string("weatherCity"), " Paris ") << "stored untrimmed at every keystroke";
    EXPECT_TRUE(session->history().empty()) << "the city is no edit of the widget";
    EXPECT_FALSE(widget().options);
}

// Return in the city field asks the weather service once for the typed city; a second Return while
// that answer is on its way asks nothing more.
TEST_F(DetailsTest, ReturnInTheCityFieldSendsOneRequestForTheTypedCity)
{
    LoopbackHttpServer server;
    server.route("GET", "/v1/search",
                 LoopbackHttpServer::json(200, R"({"results":[{"latitude":48.85,"longitude":2.35,"name":"Paris"}]})"));
    server.route("GET", "/v1/forecast", LoopbackHttpServer::json(200, R"({"current":{"temperature_2m":9}})"));
    // Both service addresses are pointed at the local server before the inspector opens, so the
    // lookup and the forecast stay on this computer.
    Settings::standard().set(WidgetData::geocodingKey, server.url(""));
    Settings::standard().set(WidgetData::forecastKey, server.url("/"));
    open({WidgetSpot(WidgetKind::Weather, 0.1, 0.1)});
    auto field = fieldBeside("City");
    ASSERT_TRUE(field);
    click(field->center());
    type("Paris");
    EXPECT_EQ(server.requestCount(), 0u) << "typing asks nothing";
    constexpr int keyReturn = 0x01000004;
    // key() updates the host but doesn't run the loop, so the second Return arrives before the
    // first request's answer can be handled.
    key(keyReturn);
    key(keyReturn);
    ASSERT_TRUE(test::waitFor(loop, [&] { return server.requestsTo("/v1/search").size() >= 1; }));
    // Seeing one request isn't proof that there is no second. The pause gives a surplus request
    // real time to reach the server before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    loop.runUntilIdle();
    auto searches = server.requestsTo("/v1/search");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches.front().queryValue("name"), "Paris");
}

// Battery is on without having been clicked, so the list starts from the defaults. Network is
// switched on before Memory but stored after it: the order of the list doesn't follow the clicks.
TEST_F(DetailsTest, SystemSwitchesKeepTheFixedOrder)
{
    open({WidgetSpot(WidgetKind::System, 0.1, 0.1)});
    ASSERT_TRUE(clickOn("Network"));
    ASSERT_TRUE(clickOn("Memory"));
    EXPECT_EQ(options().metrics, (std::vector<std::string>{"battery", "memory", "network"}));
    EXPECT_EQ(session->history().size(), 1u);
}

} // namespace
} // namespace ovra
