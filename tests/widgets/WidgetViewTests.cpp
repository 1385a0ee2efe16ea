// The widget frame's rules, and off-screen renders of the time faces in both looks (daylight on a
// light picture, midnight on a dark one), at natural size and at their smallest and largest box.
#include "calendar/LocalCalendar.h"
#include "calendar/local/MacCalendars.h"
#include "platform/Files.h"
#include "platform/Base64.h"
#include "platform/OvraClock.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemePresets.h"
#include "ui/Image.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widgets/RemindersSource.h"
#include "widgets/SystemStats.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetGrid.h"
#include "widgets/WidgetView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

#include <unicode/locid.h>

namespace ovra {
namespace {

// An empty `w` or `h` is kept as it is, which is how a test asks for a widget with no box. A spot
// made with a look can be written through `options` straight away, as the world clock tests do;
// tests that make one without a look assign `WidgetOptions{}` first.
WidgetSpot sized(WidgetKind kind, std::optional<std::string> look, std::optional<double> w, std::optional<double> h)
{
    WidgetSpot s(kind, std::move(look), 0, 0);
    s.w = w;
    s.h = h;
    return s;
}

// The card argument replaces whatever card the spot carried, so leaving it out clears the spot's
// own. An unset card still takes 16 from each edge here: a spot 152 wide gives a box 120 wide in
// the compact music test below.
WidgetView view(WidgetSpot spot, std::optional<WidgetCard> card = std::nullopt)
{
    spot.card = card;
    return WidgetView(std::move(spot), OverlayTheme::named("midnight"), WidgetStyle{}, false);
}

TEST(WidgetFrame, BoxAndGrow)
{
    struct Case {
        const char* what;
        WidgetSpot spot;
        std::optional<WidgetCard> card;
        std::optional<Size> box;
    };
    // The box is the spot less the card's edges, then held to a least size. Glass turns 300 × 200
    // into 268 × 168; a solid card would leave 50 × 40 with 18 × 8, so it is raised to 40 × 30.
    // Width alone is not enough to make a box.
    std::vector<Case> cases{
        {"glass takes 16 on each edge", sized(WidgetKind::Time, {}, 300, 200), WidgetCard::Glass, Size{268, 168}},
        {"no card takes nothing", sized(WidgetKind::Time, {}, 300, 200), WidgetCard::None, Size{300, 200}},
        {"never below 40 × 30", sized(WidgetKind::Time, {}, 50, 40), WidgetCard::Solid, Size{40, 30}},
        {"no height, no box", sized(WidgetKind::Time, {}, 300, std::nullopt), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view(c.spot, c.card).box(), c.box) << c.what;
    // The first argument is the face's natural size and the second the largest factor allowed.
    // Without a box the factor is 1. A 100 × 60 spot has a box 68 wide, which is 0.34 of 200 and
    // is lifted to 0.7; a 2000 × 2000 spot would allow more than 9 and stops at 3.
    EXPECT_EQ(view(sized(WidgetKind::Time, {}, 300, std::nullopt)).grow({200, 70}, 3), 1);
    EXPECT_EQ(view(sized(WidgetKind::Time, {}, 100, 60)).grow({200, 70}, 3), 0.7) << "never below 0.7";
    EXPECT_EQ(view(sized(WidgetKind::Time, {}, 2000, 2000)).grow({200, 70}, 3), 3);
    // Alignment names are matched by exact case: "Center" is not recognised and falls back to
    // leading.
    WidgetSpot center = sized(WidgetKind::Time, {}, {}, {});
    center.align = "Center";
    EXPECT_EQ(view(center).alignment(), HAlign::Leading);
    center.align = "center";
    EXPECT_EQ(view(center).alignment(), HAlign::Center);
}

TEST(WidgetWorldClock, ColumnsRowsAndNames)
{
    // The 32 added to both sides is what the unset card takes back, 16 from each edge, so `w` and
    // `h` are the box the face really gets.
    auto world = [](std::vector<std::string> zones, double w, double h) {
        WidgetSpot s = sized(WidgetKind::Time, std::string("world"), w + 32, h + 32);
        s.options->zones = std::move(zones);
        return view(s);
    };
    WidgetView three = world({"Europe/London", "Asia/Tokyo", "America/Chicago"}, 300, 100);
    // Both arrangements of three zones end at the same least scale. Measured against the width of
    // 540 used for two columns below, 300 would give about 0.56, and the result still does not go
    // under 0.8.
    EXPECT_EQ(three.worldScale(1, 3), 0.8);
    EXPECT_EQ(three.worldScale(2, 3), 0.8);
    WidgetView four = world({"Europe/London", "Asia/Tokyo", "America/Chicago", "Asia/Kolkata"}, 600, 100);
    // The tighter direction decides: 100 / 92 is about 1.087 and 600 / 540 about 1.111, so the
    // height sets the scale.
    EXPECT_NEAR(four.worldScale(2, 4), std::min(100.0 / 92, 600.0 / 540), 1e-12);
    // A zone name that cannot be resolved is dropped and the rest keep their place. An empty list
    // is different: it brings in the two default zones.
    EXPECT_EQ(world({"Not/AZone", "Asia/Tokyo"}, 300, 100).worldZones(), std::vector<std::string>{"Asia/Tokyo"});
    EXPECT_EQ(world({}, 300, 100).worldZones(), (std::vector<std::string>{"America/New_York", "Asia/Tokyo"}));
    // The city is what follows the last slash, with underscores turned into spaces. When nothing
    // follows the slash, the whole name is returned so the label is not blank.
    EXPECT_EQ(WidgetView::cityName("America/Argentina/Buenos_Aires"), "Buenos Aires");
    EXPECT_EQ(WidgetView::cityName("UTC"), "UTC");
    EXPECT_EQ(WidgetView::cityName("/"), "/");
}

// `offset` is given no home zone, so the wanted texts hold only while Berlin is the local zone.
// Day and offset are separate results: a zone can be many hours away and still be on the same
// date.
TEST(WidgetWorldClock, DayAndOffsetAgainstBerlin)
{
    // 2026-01-05 09:00 UTC is 10:00 in Berlin.
    SystemTime now = VirtualLoop::defaultStart();
    struct Case {
        const char* zone;
        const char* want;
    };
    // At 10:00 in Berlin it is 23:00 the same day in Kiritimati, hence "Today" with +13h, and
    // 22:00 the evening before in Pago Pago, hence "Yesterday". Paris has no difference, so the
    // offset is left out. Negative offsets use the minus sign U+2212, not a hyphen, and a
    // comparison with a plain "-" would fail.
    for (Case c : std::vector<Case>{{"Europe/Paris", "Today"}, {"Asia/Kolkata", "Today, +4:30h"}, {"Asia/Tokyo", "Today, +8h"},
                                    {"Pacific/Kiritimati", "Today, +13h"}, {"Pacific/Pago_Pago", "Yesterday, \u221212h"},
                                    {"Europe/London", "Today, \u22121h"}})
        EXPECT_EQ(WidgetView::offset(c.zone, now), c.want) << c.zone;
    // Two hours on, Kiritimati's day has turned.
    EXPECT_EQ(WidgetView::offset("Pacific/Kiritimati", now + std::chrono::hours(2)), "Tomorrow, +13h");
}

// The hours option also decides the padding: the 12-hour form drops the leading zero and the
// 24-hour form keeps it. A zone passed to `time` replaces the local one, so 08:05 UTC reads 17:05
// in Tokyo.
TEST(WidgetTimeText, FollowsTheHoursOption)
{
    SystemTime at = VirtualLoop::defaultStart() - std::chrono::minutes(55);  // 09:05 in Berlin
    WidgetSpot s = sized(WidgetKind::Time, {}, {}, {});
    s.options = WidgetOptions{};
    s.options->hours24 = false;
    EXPECT_EQ(view(s).time(at), "9:05 AM");
    s.options->hours24 = true;
    EXPECT_EQ(view(s).time(at), "09:05");
    EXPECT_EQ(view(s).time(at, std::string("Asia/Tokyo")), "17:05");
}

// --- Renders ---------------------------------------------------------------------------------------

std::string pngFolder()
{
    std::string dir = (std::filesystem::current_path() / "png").string();
    std::filesystem::create_directories(dir);
    return dir;
}

// Sizes are compared first, which keeps the pixel reads inside both images. After that one pixel
// in nine is checked, every third column of every third row, so true means that the sample agrees,
// not that the images are equal byte for byte.
bool samePixels(const Image& a, const Image& b)
{
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return false;
    for (int y = 0; y < a.pixelHeight(); y += 3)
        for (int x = 0; x < a.pixelWidth(); x += 3)
            if (!(a.pixel(x, y) == b.pixel(x, y)))
                return false;
    return true;
}
// Gives each test its own virtual loop, a frozen clock, sample data and an empty calendar folder.
// `render` draws a widget, writes its PNG and remembers the image in `made`; when the test ends,
// `TearDown` lays the remembered images out on one sheet.
class WidgetRenders : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        // Stops the clock at 10:47 in Berlin. Without a fixed time, two renders of the same face
        // could differ just because a minute or second had passed between them.
        OvraClock::override = VirtualLoop::defaultStart() + std::chrono::minutes(47);
        widgets.useSamples();
        // `mkdtemp` replaces the six X characters in place with a unique ending, so it needs a
        // writable string and the template must end in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "ovra-renders-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        calendars = std::make_unique<MacCalendars>(home + "/calendars", std::vector<std::string>{});
        // The reminders are built from the calendars, so the calendars must exist first and be
        // released last.
        reminders = std::make_unique<RemindersSource>(*calendars, loop);
    }
    void TearDown() override
    {
        // The sheet is itself a hosted view, so it is drawn while the main loop is still set.
        writeSheet();
        // Released in the reverse order of `SetUp`: the reminders go before the calendars they
        // were built on, and the folder is deleted once both are gone.
        reminders.reset();
        calendars.reset();
        std::filesystem::remove_all(home);
        // The clock override and the main loop are global, so both are cleared here; otherwise the
        // next test would run at this test's time, with a pointer to a destroyed loop.
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    // Every render of the test at half size, four to a row, named under each: the contact sheet.
    void writeSheet()
    {
        if (made.empty())
            return;
        Views rows, row;
        double width = 0;
        for (auto& [name, image] : made) {
            // The view takes a shared image, so the sheet works on a copy and `made` stays intact
            // for the height calculation below.
            auto shared = std::make_shared<const Image>(image);
            Size s = image.size();
            row.push_back(VStack(Spacing(2), HAlign::Leading, {
                ImageView(shared, ContentMode::Fill).frame(s.width / 2, s.height / 2),
                Text(name).font(Font::system(10)).foreground(Color::rgb(0.8, 0.8, 0.8)),
            }));
            // The widest picture of the whole sheet sets the width of all four columns, so no row
            // can run past the right edge.
            width = std::max(width, s.width / 2);
            if (row.size() == 4) {
                rows.push_back(HStack(Spacing(8), VAlign::Top, std::move(row)));
                // A moved-from container has no promised content, so the row is set to empty
                // before the next four are collected.
                row = {};
            }
        }
        // A last row of one to three pictures never reaches the count of four and is added here.
        if (!row.empty())
            rows.push_back(HStack(Spacing(8), VAlign::Top, std::move(row)));
        // Works out the sheet's height ahead of layout, because the host needs a fixed size. Each
        // group of four adds its tallest picture at half size plus 24 for the name and the gaps:
        // two rows with pictures 100 and 60 tall at half size come to 124 + 84 = 208.
        double height = 0;
        for (std::size_t i = 0; i < made.size(); i += 4) {
            double tallest = 0;
            for (std::size_t j = i; j < std::min(i + 4, made.size()); ++j)
                tallest = std::max(tallest, made[j].second.size().height / 2);
            height += tallest + 24;
        }
        // The running test is still known during `TearDown`, so its name can go into the file name
        // and tests do not overwrite each other's sheets.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ViewHost host([&] {
            return VStack(Spacing(8), HAlign::Leading, std::move(rows)).padding(8).frame(4 * (width + 8) + 16, height + 16, Alignment::topLeading())
                .background(Color::rgb(0.2, 0.2, 0.22));
        }, {4 * (width + 8) + 16, height + 16});
        host.update();
        host.writePng(pngFolder() + "/sheet-" + test + ".png", 1, 0);
    }
    // Name with theme, and the image, in the order first rendered; this is also the order on the
    // sheet.
    std::vector<std::pair<std::string, Image>> made;
    // The widget at its natural size (no box) or at the box given, on a picture of its look.
    Image render(const std::string& themeName, const WidgetSpot& spot, const std::string& name, bool live = false)
    {
        OverlayTheme theme = OverlayTheme::named(themeName);
        WidgetView v(spot, theme, WidgetGrid::look(theme, std::nullopt), live, std::nullopt,
                     WidgetFeeds{.data = &widgets, .reminders = reminders.get(), .stats = &stats});
        bool light = themeName == "daylight";
        Color back = light ? Color::rgb(0.82, 0.87, 0.93) : Color::rgb(0.06, 0.07, 0.12);
        Color stripe = light ? Color::rgb(0.95, 0.78, 0.62) : Color::rgb(0.22, 0.16, 0.38);
        // Everything is captured by value, so the builder does not depend on the locals of
        // `render`. The backdrop has a coloured circle off centre, which gives a see-through card
        // something uneven to show.
        ViewHost host([=] {
            // `fixedSize` keeps the widget at the size it asks for, so it is not stretched to the
            // surface, which is 80 larger in both directions.
            return ZStack({ColorView(back), Circle().foreground(stripe).frame(220, 220).offset(-120, -60),
                           v.body().fixedSize()});
        }, {spot.w.value_or(420) + 80, spot.h.value_or(260) + 80});
        // An update may post work to the loop, and that work may change what is shown. Running the
        // loop and updating again, twice over, lets such results reach the picture; a single
        // update could capture a face before its data arrived.
        host.update();
        loop.runUntilIdle();
        host.update();
        loop.runUntilIdle();
        host.update();
        Image image = host.renderImage(1, 0);
        host.writePng(pngFolder() + "/" + name + "-" + themeName + ".png", 1, 0);
        // Faces are rendered again to check that they repeat, so a name already present is not
        // added twice. The PNG on disk is overwritten by the later render, while the sheet keeps
        // the first.
        if (std::none_of(made.begin(), made.end(), [&](const auto& m) { return m.first == name + "-" + themeName; }))
            made.push_back({name + "-" + themeName, image});
        return image;
    }
    // Each face at its natural size, its smallest and grid sizes and its largest (capped) box.
    void renderSizes(WidgetSpot natural, const std::string& name, Size cap = {640, 400})
    {
        auto [low, high] = WidgetSpot::sizeLimits(natural.kind, natural.look());
        WidgetSpot small = natural;
        small.w = low.width;
        small.h = low.height;
        WidgetSpot big = natural;
        big.w = std::min(high.width, cap.width);
        big.h = std::min(high.height, cap.height);
        int i = 0;
        for (const WidgetSpot& s : {natural, small, WidgetGrid::onGrid(natural), big}) {
            std::string file = name + "-" + std::to_string(i++);
            Image first = render("daylight", s, file);
            render("midnight", s, file);
            // The second daylight render comes after the midnight one, so it also shows whether
            // drawing in another theme left something behind that changes the result.
            EXPECT_TRUE(samePixels(first, render("daylight", s, file))) << file << " renders the same twice";
        }
    }
    // Declared before the data and the stats because both are constructed with it; members are
    // destroyed in reverse order, so the loop outlives them.
    VirtualLoop loop;
    // The path does not exist, so no power supply of the machine running the tests can show up in
    // a picture.
    WidgetData widgets{PowerSources("/nonexistent"), loop};
    SystemStats stats{SystemCounters(std::string(OVRA_TEST_DATA) + "/proc-none"), loop};
    std::string home;
    std::unique_ptr<MacCalendars> calendars;
    std::unique_ptr<RemindersSource> reminders;
};


TEST_F(WidgetRenders, TimeFacesAtNaturalSmallestAndLargest)
{
    // The world face gets explicit zones, so these renders do not rest on the default pair.
    WidgetSpot world = sized(WidgetKind::Time, std::string("world"), {}, {});
    world.options->zones = std::vector<std::string>{"America/New_York", "Asia/Kolkata", "Asia/Tokyo"};
    struct Face {
        const char* name;
        WidgetSpot spot;
    };
    std::vector<Face> faces;
    // Adds four sizes for each look in a fixed order: natural, smallest, grid and largest. The
    // naming below counts on that order and on there being exactly four.
    for (auto [name, look] : {std::pair{"clock", "clock"}, {"date", "date"}, {"world", "world"}}) {
        WidgetSpot base = std::string(look) == "world" ? world : sized(WidgetKind::Time, std::string(look), {}, {});
        auto [low, high] = WidgetSpot::sizeLimits(WidgetKind::Time, look);
        faces.push_back({name, base});
        WidgetSpot small = base;
        small.w = low.width;
        small.h = low.height;
        faces.push_back({name, small});
        WidgetSpot grid = WidgetGrid::onGrid(base);
        faces.push_back({name, grid});
        WidgetSpot big = base;
        big.w = std::min(high.width, 640.0);
        big.h = std::min(high.height, 400.0);
        faces.push_back({name, big});
    }
    int index = 0;
    for (const Face& f : faces) {
        // The remainder restarts the number with each look: the twelve faces become clock-0 to
        // clock-3, then date-0 to date-3, then world-0 to world-3.
        std::string name = std::string(f.name) + "-" + std::to_string(index++ % 4);
        Image first = render("daylight", f.spot, name);
        render("midnight", f.spot, name);
        EXPECT_TRUE(samePixels(first, render("daylight", f.spot, name))) << name << " renders the same twice";
    }
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

// The start is settled first and the end is then fitted to it, so the window can never be empty or
// run backwards, which would break the division behind `dayFraction`.
TEST(WidgetDayProgress, WindowDefaultsFirstThenAnEndAfterTheStart)
{
    struct Case {
        const char* what;
        std::optional<double> start, end;
        double wantStart, wantEnd;
    };
    // An end that is not after the start becomes one hour after it: a start of 20 with the default
    // end of 18 gives 20 to 21, and an end of 8 with the default start of 9 gives 9 to 10. The
    // added hour stops at 24, so 23.5 gets half an hour. NaN is treated like a missing value.
    std::vector<Case> cases{
        {"no options", {}, {}, 9, 18},
        {"only a start past the default end", 20, {}, 20, 21},
        {"only an end before the default start", {}, 8, 9, 10},
        {"reversed", 17, 10, 17, 18},
        {"late start stops at midnight", 23.5, 23, 23.5, 24},
        {"not finite counts as unset", std::nan(""), std::nan(""), 9, 18},
    };
    for (const Case& c : cases) {
        WidgetSpot s(WidgetKind::Day, 0, 0);
        s.options = WidgetOptions{};
        s.options->start = c.start;
        s.options->end = c.end;
        WidgetView v(s, OverlayTheme::named("midnight"), WidgetStyle{}, false);
        EXPECT_EQ(v.dayWindow().start, c.wantStart) << c.what;
        EXPECT_EQ(v.dayWindow().end, c.wantEnd) << c.what;
        // The fraction must stay within 0 and 1 even when the time lies outside the window, as
        // 10:00 does for the window that begins at 20.
        double f = v.dayFraction(VirtualLoop::defaultStart());
        EXPECT_TRUE(f >= 0 && f <= 1) << c.what;
    }
    // 10:00 in Berlin is a ninth of the way through 9–18.
    WidgetView plain(WidgetSpot(WidgetKind::Day, 0, 0), OverlayTheme::named("midnight"), WidgetStyle{}, false);
    EXPECT_DOUBLE_EQ(plain.dayFraction(VirtualLoop::defaultStart()), 1.0 / 9);
    // Durations are given in seconds and cut to whole minutes, so 59 s is still "0m". A negative
    // one is shown as zero, and the minutes stay visible after a full hour.
    EXPECT_EQ(WidgetView::duration(59), "0m");
    EXPECT_EQ(WidgetView::duration(3600), "1h 0m");
    EXPECT_EQ(WidgetView::duration(-5), "0m");
}

// Goes through the same four sizes as `renderSizes`, with a smaller cap of 560 × 300, for both
// looks of the day widget.
TEST_F(WidgetRenders, DayProgressBarAndRing)
{
    for (const char* look : {"bar", "ring"}) {
        WidgetSpot natural(WidgetKind::Day, std::string(look), 0, 0);
        auto [low, high] = WidgetSpot::sizeLimits(WidgetKind::Day, look);
        WidgetSpot small = natural;
        small.w = low.width;
        small.h = low.height;
        WidgetSpot big = natural;
        big.w = std::min(high.width, 560.0);
        big.h = std::min(high.height, 300.0);
        int i = 0;
        for (const WidgetSpot& s : {natural, small, WidgetGrid::onGrid(natural), big}) {
            std::string name = std::string("day-") + look + "-" + std::to_string(i++);
            Image first = render("daylight", s, name);
            render("midnight", s, name);
            EXPECT_TRUE(samePixels(first, render("daylight", s, name))) << name;
        }
    }
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

// `data` is passed on by address, so it must outlive the view. `current` is the id of the meeting
// to leave out.
WidgetView countdownView(std::optional<std::string> target, std::optional<std::string> label, WidgetData& data,
                         std::optional<std::string> current = {})
{
    WidgetSpot s(WidgetKind::Meetings, std::string("countdown"), 0, 0);
    s.options->target = std::move(target);
    s.options->label = std::move(label);
    return WidgetView(s, OverlayTheme::named("midnight"), WidgetStyle{}, false, std::move(current), WidgetFeeds{.data = &data});
}

TEST(WidgetCountdown, CaptionCountAndTargetLine)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    WidgetData data(PowerSources("/nonexistent"), loop);
    SystemTime now = VirtualLoop::defaultStart();  // Monday 2026-01-05, 10:00 in Berlin
    // Times are minutes relative to `now`: the first meeting runs from 9:55 to 10:25 and is under
    // way, the second from 11:00 to 11:30 is still ahead.
    auto meeting = [&](std::string id, std::string title, int fromMinutes, int toMinutes) {
        Meeting m;
        m.id = std::move(id);
        m.title = std::move(title);
        m.start = now + std::chrono::minutes(fromMinutes);
        m.end = now + std::chrono::minutes(toMinutes);
        return m;
    };
    data.setMeetings({meeting("a", "Standup", -5, 25), meeting("b", "Review", 60, 90)}, now);
    struct Case {
        const char* what;
        std::optional<std::string> target, label, current;
        SystemTime at;
        std::string caption;
        std::optional<std::string> count;
        std::string when;
    };
    // A meeting still ahead wins over one under way, so the running one appears only when the
    // other is left out. At 12:00 both are over, which leaves a caption with no count. A date
    // without a time means its midnight: from Monday 10:00 to Wednesday 00:00 is 38 hours, or "1d
    // 14h". The gap before AM is a narrow no-break space, U+202F.
    std::vector<Case> cases{
        {"the next meeting", {}, {}, {}, now, "Until Review", "1:00:00", "11:00\u202fAM"},
        {"skipping the overlay's own", {}, {}, std::string("b"), now, "Until Standup", "Now", "9:55\u202fAM"},
        {"a bad target is no target", std::string("soon"), {}, {}, now + std::chrono::minutes(30), "Until Review", "30:00", "11:00\u202fAM"},
        {"nothing left", {}, {}, {}, now + std::chrono::hours(2), "Next meeting", {}, ""},
        {"a chosen day counts to its midnight", std::string("2026-01-07"), {}, {}, now, "Countdown", "1d 14h", "Wed, Jan 7"},
        {"tomorrow", std::string("2026-01-06T09:30"), {}, {}, now, "Countdown", "23:30:00", "Tomorrow"},
        {"exactly now", std::string("2026-01-05T10:00"), {}, {}, now, "Countdown", "Now", "10:00\u202fAM"},
        {"past for good", std::string("2025-12-24"), std::string("Holidays"), {}, now, "Holidays", "Now", "Wed, Dec 24"},
    };
    for (const Case& c : cases) {
        auto text = countdownView(c.target, c.label, data, c.current).countdownText(c.at);
        EXPECT_EQ(text.caption, c.caption) << c.what;
        EXPECT_EQ(text.count, c.count) << c.what;
        EXPECT_EQ(text.when, c.when) << c.what;
    }
    // A tenth of a second after 10:00 leaves 3599.9 s until 11:00; rounding would still show
    // "1:00:00".
    EXPECT_EQ(countdownView({}, {}, data).countdownText(now + std::chrono::milliseconds(100)).count,
              "59:59") << "seconds are cut, not rounded";
    // The loop is a local of this test, so the global pointer to it is cleared before it goes out
    // of scope.
    MainLoop::setMain(nullptr);
}

// `mktime` reads the fields in the process's local zone, so the result is Berlin time only when
// that zone is Berlin. Noon stays well clear of midnight and of the clock changes, and -1 lets the
// library work out whether summer time applies.
SystemTime berlin(int y, int m, int d)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// `lead` is the number of empty cells before day 1, and it depends on the locale's first weekday.
// The rows follow from it: 6 empty cells and 31 days make 37, which needs 6 rows, while 0 and 28
// fill exactly 4.
TEST(WidgetMonth, RowsLeadAndFirstWeekday)
{
    struct Case {
        const char* locale;
        SystemTime at;
        int lead, days, rows, today;
        const char* first;
    };
    std::vector<Case> cases{
        {"en_GB", berlin(2027, 2, 10), 0, 28, 4, 10, "M"},  // February that starts on a Monday
        {"en_GB", berlin(2026, 3, 31), 6, 31, 6, 31, "M"},  // March that starts on a Sunday
        {"en_US", berlin(2026, 3, 1), 0, 31, 5, 1, "S"},
        {"en_US", berlin(2026, 2, 14), 0, 28, 4, 14, "S"},
    };
    UErrorCode status = U_ZERO_ERROR;
    for (const Case& c : cases) {
        // The grid takes its first weekday and day letters from ICU's default locale, which is
        // shared by the whole process. It is therefore set anew for each case and put back to US
        // English after the loop.
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        auto g = WidgetView::monthGrid(c.at);
        EXPECT_EQ(g.lead, c.lead) << c.locale;
        EXPECT_EQ(g.days, c.days) << c.locale;
        EXPECT_EQ(g.rows, c.rows) << c.locale;
        EXPECT_EQ(g.today, c.today) << c.locale;
        // Stops the test if the count is wrong, because the next check reads the first element.
        ASSERT_EQ(g.symbols.size(), 7u);
        EXPECT_EQ(g.symbols[0], c.first) << c.locale;
        // The start of a day is its own start of day, so this holds only if `monthStart` is
        // exactly local midnight.
        EXPECT_EQ(LocalCalendar::startOfDay(g.monthStart), g.monthStart);
    }
    icu::Locale::setDefault(icu::Locale("en_US"), status);
}

TEST_F(WidgetRenders, CountdownAndMonth)
{
    renderSizes(WidgetSpot(WidgetKind::Meetings, std::string("countdown"), 0, 0), "countdown");
    // A chosen date and label replace the meeting in the countdown. This variant is centred and
    // drawn at natural size only.
    WidgetSpot chosen(WidgetKind::Meetings, std::string("countdown"), 0, 0);
    chosen.options->target = "2026-12-25";
    chosen.options->label = "Holidays";
    chosen.align = "center";
    render("daylight", chosen, "countdown-chosen");
    render("midnight", chosen, "countdown-chosen");
    renderSizes(WidgetSpot(WidgetKind::Time, std::string("month"), 0, 0), "month");
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

TEST_F(WidgetRenders, NotesAndPictures)
{
    WidgetSpot own(WidgetKind::Text, 0, 0);
    own.options = WidgetOptions{};
    own.options->lines = std::vector<std::string>{"Ship the beta", "Then take Friday off", "Water the plants"};
    own.options->label = "This week";
    renderSizes(own, "text-mine");
    // Left without any options, to draw what a text widget shows before it has been given content.
    WidgetSpot empty(WidgetKind::Text, 0, 0);
    render("daylight", empty, "text-empty");
    render("midnight", empty, "text-empty");
    for (const char* source : {"words", "quotes"}) {
        WidgetSpot note(WidgetKind::Text, 0, 0);
        note.options = WidgetOptions{};
        note.options->source = source;
        renderSizes(note, std::string("text-") + source);
    }
    // A copy of the filled note, so it has three lines to rotate through; with a single line there
    // would be nothing to change.
    WidgetSpot rotating = own;
    rotating.options->rotate = 10;
    rotating.align = "center";
    render("midnight", rotating, "text-rotating");

    WidgetSpot photo(WidgetKind::Image, 0, 0);
    photo.options = WidgetOptions{};
    Image art = Image::blank(64, 40);
    {
        // A two-tone picture so the crop shows: warm top, cool bottom.
        std::vector<std::uint8_t> px(64 * 40 * 4);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 64; ++x) {
                std::uint8_t* p = &px[std::size_t(y * 64 + x) * 4];
                bool top = y < 20;
                p[0] = top ? 230 : 40;
                // Ranges from 120 to 183 across the width, so it fits in a byte and gives the
                // lower half a slight gradient that makes a sideways crop visible as well.
                p[1] = top ? 140 : 120 + x;
                p[2] = top ? 60 : 200;
                // With full alpha, premultiplied and plain colour values are the same, so the
                // bytes can be handed over as they are.
                p[3] = 255;
            }
        art = *Image::fromPremultipliedRGBA(64, 40, px);
    }
    auto png = art.pngData();
    // The option holds the picture as Base64 text of a PNG file, so the raw pixels are encoded
    // twice: first as PNG, then as text.
    photo.options->photo = base64::encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    photo.options->label = "Lisbon, May";
    renderSizes(photo, "picture-photo");
    WidgetSpot shipped(WidgetKind::Image, 0, 0);
    shipped.options = WidgetOptions{};
    shipped.options->image = "zen";
    renderSizes(shipped, "picture-zen");
    // Keeps the image name of `shipped` and adds a photo, so both options are set at once in this
    // render.
    WidgetSpot broken = shipped;
    broken.options->photo = "bm90IGEgcGljdHVyZQ==";
    broken.align = "trailing";
    render("daylight", broken, "picture-placeholder");
    render("midnight", broken, "picture-placeholder");
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

// Writes one to-do as a calendar file of its own. `due` is inserted as it stands, so it must be a
// complete property line with its own CRLF, or it would run into the line that closes the to-do.
// The uid is also the file name: the same uid in the same folder replaces the earlier file.
void todo(const std::string& folder, const std::string& uid, const std::string& summary, const std::string& due)
{
    std::filesystem::create_directories(folder);
    files::writeAtomically(folder + "/" + uid + ".ics",
                           "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//ovra tests//EN\r\nBEGIN:VTODO\r\nUID:" + uid +
                               "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + summary + "\r\n" + due +
                               "END:VTODO\r\nEND:VCALENDAR\r\n");
}

TEST_F(WidgetRenders, MeetingsRemindersAndSystem)
{
    renderSizes(WidgetSpot(WidgetKind::Meetings, std::string("next"), 0, 0), "next");
    renderSizes(WidgetSpot(WidgetKind::Meetings, std::string("prep"), 0, 0), "prep");
    renderSizes(WidgetSpot(WidgetKind::Reminders, 0, 0), "reminders");
    WidgetSpot system(WidgetKind::System, 0, 0);
    system.options = WidgetOptions{};
    system.options->metrics = std::vector<std::string>{"battery", "cpu", "memory", "network"};
    renderSizes(system, "system");

    // Live: to-dos of the local calendars, one ticked; sampling with no readable counters.
    std::string root = home + "/calendars";
    // The three cover different kinds of due time against the frozen 10:47 in Berlin: one for the
    // whole day, one at 08:00 UTC, which is 09:00 and already past, and one at 15:00 UTC, which is
    // 16:00 and still ahead.
    todo(root + "/work", "a", "Send the invoice", "DUE;VALUE=DATE:20260105\r\n");
    todo(root + "/work", "b", "Call the bank", "DUE:20260105T080000Z\r\n");
    todo(root + "/home", "c", "Book the dentist", "DUE:20260105T150000Z\r\n");
    // The source from `SetUp` was made while the folder was empty; a new one starts from the files
    // just written.
    reminders = std::make_unique<RemindersSource>(*calendars, loop);
    WidgetSpot live(WidgetKind::Reminders, 0, 0);
    render("midnight", live, "reminders-live", true);
    render("daylight", live, "reminders-live", true);
    WidgetSpot asking(WidgetKind::Reminders, 0, 0);
    // With the folder gone, a fresh source has no calendars to read, and the live widget is drawn
    // in that state.
    std::filesystem::remove_all(root);
    reminders = std::make_unique<RemindersSource>(*calendars, loop);
    render("midnight", asking, "reminders-unknown", true);
    WidgetSpot plugged = system;
    plugged.options->metrics = std::vector<std::string>{"battery", "cpu"};
    render("daylight", plugged, "system-live", true);
}

// --- Meetings list, free time, load, now playing, weather and breathing --------------------------

TEST(WidgetFaceText, CountsWidthsAndWords)
{
    // The number of rows follows the box's height, since the width is 260 throughout: 40 has room
    // for one and 300 for eleven. Without a box it is 4.
    const std::pair<std::optional<Size>, int> lists[] = {{std::nullopt, 4}, {Size{260, 120}, 4}, {Size{260, 40}, 1}, {Size{260, 300}, 11}};
    for (auto [box, n] : lists)
        EXPECT_EQ(WidgetView::agendaCount(box), n) << (box ? box->height : 0);
    EXPECT_EQ(WidgetView::bookedText(135), "2h 15m in meetings today");
    EXPECT_EQ(WidgetView::bookedText(0), "0h 0m in meetings today");
    // The argument is in seconds and is cut: 2099.7 s is 34 minutes and 59.7 seconds, shown as
    // 34:59.
    EXPECT_EQ(WidgetView::breakText(2099.7), "Break: 34:59 left");
    // Halves round away from zero, so 21.5 becomes 22 and -0.5 becomes -1. A small negative that
    // rounds to zero must lose its sign: -0.4 reads "0°", not "-0°".
    const std::pair<double, const char*> temperatures[] = {{21.5, "22°"}, {-0.5, "-1°"}, {-0.4, "0°"}, {14, "14°"}};
    for (auto [t, text] : temperatures)
        EXPECT_EQ(WidgetView::temperature(t), text) << t;
    EXPECT_EQ(view(sized(WidgetKind::Music, std::string("compact"), {}, {})).nowPlayingWidth(), 220);
    EXPECT_EQ(view(sized(WidgetKind::Music, std::string("compact"), 152, 100)).nowPlayingWidth(), 80);  // box 120 wide
    EXPECT_EQ(view(sized(WidgetKind::Breathe, {}, {}, {})).breathSize(), 56);
    EXPECT_EQ(view(sized(WidgetKind::Breathe, {}, 332, 112)).breathSize(), 80);  // box 300 × 80
}

// One cycle lasts 16 seconds in four phases of 4, and the cases sit in the middle of each. Halfway
// through breathing in, progress is 0.5, so the disc takes 0.46 + 0.46 × 0.5 = 0.69 of the square.
// The two holds share a label and differ only in size, 0.92 when full and 0.46 when empty.
TEST(WidgetFaceText, BreathingPhasesFromTheClock)
{
    // 1 January 2001 UTC is where every cycle is counted from.
    SystemTime epoch = SystemTime(std::chrono::seconds(978307200));
    struct Case {
        double at;
        const char* label;
        double disc;  // share of the square
    };
    // Times before the starting point must wrap forwards: -14 s is the same as 2 s into a cycle
    // and -2 s the same as 14 s. A plain remainder would stay negative and match no phase.
    const Case cases[] = {{2, "Breathe in", 0.69}, {6, "Hold", 0.92}, {10, "Breathe out", 0.69}, {14, "Hold", 0.46},
                          {16 * 1000 + 2, "Breathe in", 0.69}, {-14, "Breathe in", 0.69}, {-2, "Hold", 0.46}};
    for (const Case& c : cases) {
        // `Seconds` counts in fractions, so it is converted to the clock's own tick before it can
        // be added to a time point.
        auto b = WidgetView::breath(epoch + std::chrono::duration_cast<SystemTime::duration>(Seconds(c.at)));
        EXPECT_EQ(b.label, c.label) << c.at;
        EXPECT_NEAR(0.46 + 0.46 * b.progress, c.disc, 1e-9) << c.at;
    }
}

// The guide's label stays inside its card in every theme's face, down to the smallest box: it
// gives up its least width and shrinks rather than run past the card's edge, cut mid-letter.
TEST(WidgetFaceText, TheBreathingLabelKeepsInsideItsCard)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // 10 s into a cycle: "Breathe out", the longest label.
    OvraClock::override = SystemTime(std::chrono::seconds(978307200 + 16 * 1000 + 10));
    std::vector<std::string> themes{"midnight", "daylight"};
    for (const auto& p : ThemePresets::designed())
        themes.push_back(p.id);
    struct Box {
        double w, h;
        WidgetCard card;
    } boxes[] = {{160, 64, WidgetCard::Glass}, {160, 64, WidgetCard::None}, {200, 80, WidgetCard::Solid}, {332, 112, WidgetCard::Glass}};
    for (const std::string& id : themes) {
        for (const Box& b : boxes) {
            WidgetSpot spot = sized(WidgetKind::Breathe, {}, b.w, b.h);
            spot.card = b.card;
            WidgetView widget(spot, OverlayTheme::named(id), WidgetStyle{}, false);
            ViewHost host([widget] { return widget.body(); }, {b.w, b.h});
            host.update();
            std::optional<Rect> label;
            // The search calls itself for the children, so it needs a named `std::function`; a
            // plain lambda cannot refer to itself.
            std::function<void(const std::vector<AccessibilityElement>&)> find = [&](const auto& elements) {
                for (const auto& e : elements) {
                    if (e.label == "Breathe out")
                        label = e.frame;
                    find(e.children);
                }
            };
            find(host.accessibilityTree());
            // Ends the test here if the label was not found, because the checks below read its
            // frame.
            ASSERT_TRUE(label) << id;
            // Glass and solid cards keep 16 free at each edge and no card keeps nothing. On a
            // glass card 160 wide the label must end by 144, with half a unit of tolerance for
            // rounding.
            double inset = b.card == WidgetCard::None ? 0 : 16;
            EXPECT_LE(label->maxX(), b.w - inset + 0.5) << id << " in " << b.w << " × " << b.h << " " << rawValue(b.card);
            // Guards the check above: a label squeezed to almost nothing would also stay inside
            // the card, but could not be read.
            EXPECT_GT(label->width, 50) << id << " in " << b.w << " × " << b.h;
        }
    }
    OvraClock::override.reset();
    MainLoop::setMain(nullptr);
}

TEST_F(WidgetRenders, MeetingsListFreeTimeAndLoad)
{
    renderSizes(WidgetSpot(WidgetKind::Meetings, std::string("list"), 0, 0), "list");
    renderSizes(WidgetSpot(WidgetKind::Day, std::string("free"), 0, 0), "free");
    renderSizes(WidgetSpot(WidgetKind::Day, std::string("focus"), 0, 0), "load");
    // Taking a break turns the gap line and the button into the break's countdown.
    widgets.setBreakUntil(*OvraClock::override + std::chrono::minutes(35));
    render("midnight", WidgetSpot(WidgetKind::Day, std::string("focus"), 0, 0), "load-break");
}

TEST_F(WidgetRenders, NowPlayingWeatherAndBreathing)
{
    renderSizes(WidgetSpot(WidgetKind::Music, std::string("compact"), 0, 0), "playing");
    renderSizes(WidgetSpot(WidgetKind::Weather, 0, 0), "weather");
    renderSizes(WidgetSpot(WidgetKind::Breathe, 0, 0), "breathe");
    SystemTime epoch = SystemTime(std::chrono::seconds(978307200));
    // Takes the remainder of the frozen time within the 16-second cycle and steps back by it,
    // which lands exactly on the start of a cycle. Adding 2, 6, 10 and 14 seconds then hits the
    // middle of each phase.
    double t = Seconds(*OvraClock::override - epoch).count();
    SystemTime cycleStart = *OvraClock::override - std::chrono::duration_cast<SystemTime::duration>(Seconds(std::fmod(t, 16)));
    for (int phase : {2, 6, 10, 14}) {
        OvraClock::override = cycleStart + std::chrono::seconds(phase);
        render("daylight", WidgetSpot(WidgetKind::Breathe, 0, 0), "breathe-phase-" + std::to_string(phase));
    }
}

// Uses its own `WidgetData` on which `useSamples` is not called, because `render` would pass the
// fixture's sample data. Adding the images to `made` by hand still puts them on the contact sheet.
TEST_F(WidgetRenders, FacesWithoutData)
{
    WidgetData empty{PowerSources("/nonexistent"), loop};
    for (auto [kind, look] : {std::pair{WidgetKind::Music, "compact"}, {WidgetKind::Weather, ""}, {WidgetKind::Meetings, "list"}}) {
        // An empty look stands for none and is turned into a missing value, since a look with an
        // empty name would not be the same thing.
        WidgetSpot s(kind, look[0] ? std::optional<std::string>(look) : std::nullopt, 0, 0);
        OverlayTheme theme = OverlayTheme::named("midnight");
        WidgetView v(s, theme, WidgetStyle{}, false, std::nullopt, WidgetFeeds{.data = &empty});
        ViewHost host([=] { return v.body().fixedSize(); }, {420, 200});
        host.update();
        std::string name = std::string("empty-") + std::string(WidgetKind::Weather == kind ? "weather" : look);
        made.push_back({name, host.renderImage(1, 0)});
    }
}

// A kind's face installed from above replaces what the kind shows, for that kind only, until it
// is taken away.
TEST(WidgetKindView, AnInstalledFaceReplacesTheKindsOwnUntilRemoved)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // Builds a new widget and host on each call, so the labels reflect the face installed at that
    // moment. They are read from the accessibility tree, including nested elements, which avoids
    // comparing pixels.
    auto shown = [](WidgetKind kind) {
        WidgetView widget = view(sized(kind, {}, 200, 100));
        ViewHost host([widget] { return widget.body(); }, {200, 100});
        host.update();
        std::vector<std::string> labels;
        std::function<void(const std::vector<AccessibilityElement>&)> collect = [&](const auto& elements) {
            for (const auto& e : elements) {
                if (!e.label.empty())
                    labels.push_back(e.label);
                collect(e.children);
            }
        };
        collect(host.accessibilityTree());
        return labels;
    };
    auto has = [](const std::vector<std::string>& labels, const std::string& text) {
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    };
    std::string placeholder(label(WidgetKind::Bluetooth));
    EXPECT_TRUE(has(shown(WidgetKind::Bluetooth), placeholder));
    std::optional<Size> boxSeen;
    // The installed face outlives this statement and refers to the local `boxSeen`, so it has to
    // be taken away again before the test returns.
    WidgetView::installKindView(WidgetKind::Bluetooth, [&](const WidgetView& w) {
        boxSeen = w.box();
        return Text("Headphones 80 %");
    });
    auto labels = shown(WidgetKind::Bluetooth);
    EXPECT_TRUE(has(labels, "Headphones 80 %"));
    EXPECT_FALSE(has(labels, placeholder));
    // The face receives the real widget and can ask for its box, here 168 × 68 after the card's
    // edges are taken from 200 × 100.
    EXPECT_EQ(boxSeen, view(sized(WidgetKind::Bluetooth, {}, 200, 100)).box()) << "the face gets the widget";
    EXPECT_FALSE(has(shown(WidgetKind::Time), "Headphones 80 %"));
    // Installing an empty function removes the face, and the kind goes back to its placeholder.
    WidgetView::installKindView(WidgetKind::Bluetooth, {});
    EXPECT_TRUE(has(shown(WidgetKind::Bluetooth), placeholder));
    MainLoop::setMain(nullptr);
}

} // namespace
} // namespace ovra
