/*
 * Checks what MyWidgets makes of the settings when it is constructed and when it writes them back.
 * Tests fill in the theme or the raw record first and build the store afterwards, because adopting
 * a theme's widgets, snapping sizes and setting bad bytes aside are expected to be done once the
 * constructor returns. Results are read through the store and from the stored bytes, so a change
 * kept only in memory would show.
 */
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/Scene.h"
#include "themes/ThemeLibrary.h"
#include "widgets/MyWidgets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ovra {
namespace {

class MyWidgetsStore : public ::testing::Test {
protected:
    // The standard settings and the first screen's size outlast a test, so both start afresh here;
    // the 1920 by 1080 that one test sets doesn't reach the next.
    void SetUp() override
    {
        MainLoop::setMain(&loop);
        settings().removePersistentDomain();
        ThemeLibrary::resetSync();
        MyWidgets::setFirstScreenSize({1440, 900});
    }
    void TearDown() override
    {
        settings().removePersistentDomain();
        MainLoop::setMain(nullptr);
    }
    Settings& settings() { return Settings::standard(); }
    std::string storedBytes() { return settings().data(MyWidgets::key).value_or(""); }

    VirtualLoop loop;
};

TEST_F(MyWidgetsStore, FirstRunWithRandomHasEmptyBoardsAndIsWrittenAtOnce)
{
    settings().set("theme", "random");
    MyWidgets store(settings());
    EXPECT_TRUE(store.stored().boards.empty());
    EXPECT_FALSE(store.stored().pages);
    EXPECT_FALSE(store.stored().style);
    // Absent pages and style are left out of the JSON rather than written as null.
    EXPECT_EQ(storedBytes(), R"({"boards":{}})");
}

TEST_F(MyWidgetsStore, FirstRunAdoptsTheFirstTenSceneWidgetsOnTheFirstScreensSize)
{
    ThemeStyle style;
    style.scene = Scene{};
    for (int i = 0; i < 14; ++i)
        style.scene->widgets.push_back(WidgetSpot(WidgetKind::Weather, 0.01 * i, 0.5));
    std::string id = ThemeLibrary::add("Fourteen", style);
    settings().set("theme", id);
    MyWidgets::setFirstScreenSize({1920, 1080});

    MyWidgets store(settings());
    auto home = store.widgets(WidgetScreen::Home);
    ASSERT_EQ(home.size(), 10u);
    // The order is kept: the tenth spot has i = 9, so x is 0.01 * 9 = 0.09, and those with i = 10
    // to 13 are dropped.
    EXPECT_EQ(home[9].x, 0.09);
    EXPECT_EQ(home[0].w, 304);  // snapped: no width gives 4 steps
    EXPECT_TRUE(store.widgets(WidgetScreen::Widgets).empty());
    ASSERT_TRUE(store.stored().pages);
    EXPECT_EQ(store.stored().pages->at("home"), (Size{1920, 1080}));
    EXPECT_EQ(MyWidgets::Stored::decode(storedBytes()), store.stored());
}

TEST_F(MyWidgetsStore, LoadingSnapsEveryBoardAndGivesEachAPageSize)
{
    // The sizes expected are 80 times the steps less 16: width 200 becomes 224 (3 steps), 300
    // becomes 304 (4) and height 150 becomes 144 (2). The attic names no screen, yet it is kept
    // and gets the page size from SetUp, while home keeps its own.
    settings().setData(MyWidgets::key, R"({"boards":{
        "home":[{"kind":"time","x":0.1,"y":0.1,"w":200,"h":150},{"kind":"time","x":0.2,"y":0.1}],
        "attic":[{"kind":"weather","x":0.1,"y":0.1,"w":300,"h":64}]},
        "pages":{"home":[1280,800]}})");
    MyWidgets store(settings());
    auto home = store.widgets(WidgetScreen::Home);
    ASSERT_EQ(home.size(), 2u);
    EXPECT_EQ(home[0].w, 224);
    EXPECT_EQ(home[0].h, 144);
    EXPECT_EQ(home[1].w, 304);
    EXPECT_EQ(store.stored().boards.at("attic")[0].w, 304);
    EXPECT_EQ(store.stored().pages->at("home"), (Size{1280, 800}));
    EXPECT_EQ(store.stored().pages->at("attic"), (Size{1440, 900}));
    EXPECT_EQ(MyWidgets::Stored::decode(storedBytes()), store.stored());
}

TEST_F(MyWidgetsStore, ANormalisedRecordIsNotWrittenAgain)
{
    // Spaced out as no encoder writes it: a write would show.
    std::string bytes = R"({ "boards": { "home": [ {"kind":"weather","x":0.1,"y":0.1,"w":224,"h":64,"size":1} ] },
                            "pages": { "home": [1440, 900] } })";
    // 224 by 64 is already snapped and home has its page size, so loading finds nothing to change.
    settings().setData(MyWidgets::key, bytes);
    MyWidgets store(settings());
    EXPECT_EQ(storedBytes(), bytes);
    EXPECT_EQ(store.widgets(WidgetScreen::Home).size(), 1u);
}

TEST_F(MyWidgetsStore, AWidgetOfAnUnknownKindIsDroppedAloneAndTheBytesSetAside)
{
    std::string bytes = R"({"boards":{"home":[{"kind":"weather","x":0.1,"y":0.1},{"kind":"hologram","x":0.2,"y":0.2},
        {"kind":"system","x":0.3,"y":0.3}]},"pages":{"home":[1440,900]}})";
    settings().setData(MyWidgets::key, bytes);
    MyWidgets store(settings());
    auto home = store.widgets(WidgetScreen::Home);
    ASSERT_EQ(home.size(), 2u);
    EXPECT_EQ(home[0].kind, WidgetKind::Weather);
    EXPECT_EQ(home[1].kind, WidgetKind::System);
    // The whole record as it was is set aside, the two readable widgets included.
    EXPECT_EQ(settings().value(MyWidgets::setAsideKey), Settings::encodeData(bytes));
}

TEST_F(MyWidgetsStore, UnreadableBytesAreSetAsideBeforeTheAdoptedBoardsReplaceThem)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases{
        {"not JSON", "{\"boards\":"},
        {"no boards", R"({"pages":{}})"},
        {"a board that isn't a list", R"({"boards":{"home":3}})"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so bytes set aside by the one before can't pass for this one's.
        settings().removePersistentDomain();
        settings().set("theme", "dashboard");
        settings().setData(MyWidgets::key, c.bytes);
        MyWidgets store(settings());
        EXPECT_EQ(store.widgets(WidgetScreen::Home).size(), 4u) << c.what;
        EXPECT_EQ(settings().value(MyWidgets::setAsideKey), Settings::encodeData(c.bytes)) << c.what;
        EXPECT_EQ(MyWidgets::Stored::decode(storedBytes()), store.stored()) << c.what;
    }
}

TEST_F(MyWidgetsStore, SavingWritesAndTellsOnlyWhenTheRecordChanges)
{
    settings().set("theme", "random");
    MyWidgets store(settings());
    int told = 0;
    auto watch = store.observe([&] { ++told; });
    store.save(store.stored());
    EXPECT_EQ(told, 0);

    MyWidgets::Stored record = store.stored();
    WidgetSpot spot(WidgetKind::Day, std::string("ring"), 0.5, 0.5);
    // Already snapped, and the board gets its page size below: the store that reloads the record
    // would otherwise alter it and the last comparison would fail.
    spot.w = 224;
    spot.h = 144;
    record.boards["widgets"].push_back(spot);
    record.style = WidgetStyle{};
    record.style->accent = "color1";
    record.pages = std::map<std::string, Size>{{"widgets", {1440, 900}}};
    store.save(record);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(store.widgets(WidgetScreen::Widgets), std::vector<WidgetSpot>{spot});

    MyWidgets again(settings());
    EXPECT_EQ(again.stored(), record);
}

TEST(WidgetScreenValues, EncodeAsTheirNames)
{
    EXPECT_EQ(rawValue(WidgetScreen::Widgets), "widgets");
    EXPECT_EQ(rawValue(WidgetScreen::Home), "home");
    EXPECT_EQ(widgetScreenNamed("home"), WidgetScreen::Home);
    // Matching is by exact case, and a miss gives nullopt rather than a default screen.
    EXPECT_EQ(widgetScreenNamed("Home"), std::nullopt);
    EXPECT_EQ(allWidgetScreens().size(), 2u);
}

} // namespace
} // namespace ovra
