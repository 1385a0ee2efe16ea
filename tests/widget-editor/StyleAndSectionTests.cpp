// The style of all widgets, the font list, the theme editor's Widgets section and the reminders rows.
#include "DetailsTesting.h"

#include "calendar/local/MacCalendars.h"
#include "kit/FontOptions.h"
#include "kit/PopupCenter.h"
#include "overlay/OverlayNotifications.h"
#include "platform/NotificationCenter.h"
#include "widget-editor/EditWidgetsLink.h"
#include "widget-editor/RemindersRows.h"
#include "widget-editor/WidgetStyleDetails.h"
#include "widgets/RemindersSource.h"

#include <fstream>

namespace ovra {
namespace {

namespace fs = std::filesystem;
using testing::DetailsTest;

// The list is indexed by the enum: the entry at position i must stand for FontChoice(i). Adding or
// moving a font on one side alone breaks this match.
TEST(FontOptions, ThirteenChoicesInDeclarationOrderEachInItsOwnFace)
{
    const auto& options = fontOptions();
    ASSERT_EQ(options.size(), 13u);
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < options.size(); ++i) {
        EXPECT_EQ(options[i].value, FontChoice(i));
        // Asserted because the font is dereferenced in the next check.
        ASSERT_TRUE(options[i].font);
        EXPECT_EQ(options[i].font->size, 13);
        EXPECT_FALSE(options[i].icon || options[i].dot || options[i].section || options[i].dividerBefore);
        labels.push_back(options[i].label);
    }
    EXPECT_EQ(labels.front(), "System");
    EXPECT_EQ(labels[8], "VT323 (terminal)");
    EXPECT_EQ(labels.back(), "Hiragino Mincho (Japanese serif)");
    EXPECT_EQ(options[8].font->family, "VT323");
    EXPECT_FALSE(options[1].font->family) << "System Rounded is the system font";
    EXPECT_EQ(options[1].font->design, FontDesign::Rounded);
    // Comparing addresses shows that a second call returns the same list and not an equal copy.
    EXPECT_EQ(&fontOptions(), &options) << "built once";
}

// An unset field has no value in the style itself; these helpers supply the number that the
// popover shows. The strength depends on the card: 1 with none chosen, 0.1 for a solid one, and an
// opacity set by the user wins over both.
TEST(WidgetStyleDetails, UnsetFieldsShowTheirDefaults)
{
    WidgetStyle none;
    EXPECT_EQ(WidgetStyleDetails::corners(none), 16);
    EXPECT_EQ(WidgetStyleDetails::strength(none), 1);
    WidgetStyle solid;
    solid.card = WidgetCard::Solid;
    EXPECT_EQ(WidgetStyleDetails::strength(solid), 0.1);
    solid.opacity = 0.4;
    EXPECT_EQ(WidgetStyleDetails::strength(solid), 0.4);
    std::vector<std::string> keys;
    for (const auto& [key, label] : WidgetStyleDetails::colorChoices())
        keys.push_back(key);
    // The order counts as well as the keys, since it is the order in which the choices are
    // offered.
    EXPECT_EQ(keys, (std::vector<std::string>{"accent", "text", "color1", "color2", "accentText"}));
}

// Covers the binding between the popover and the session: how writes are grouped, how an empty
// style is stored, and what happens to a write that comes too late.
TEST_F(DetailsTest, StyleEditsInARowAreOneStepAndTheThemesOwnValueDropsOut)
{
    open({WidgetSpot(WidgetKind::Weather, 0.1, 0.1)});
    auto style = WidgetStyleDetails::sessionStyle(session);
    WidgetStyle s = style.get();
    EXPECT_FALSE(s.radius);
    s.radius = 24;
    style.set(s);
    // The binding carries the whole style, so an edit reads it, changes one field and writes it
    // all back. Reading again here keeps the radius of 24 that was just stored.
    s = style.get();
    s.font = FontChoice::Serif;
    style.set(s);
    ASSERT_TRUE(session->mine());
    EXPECT_EQ(session->mine()->radius, 24);
    EXPECT_EQ(session->history().size(), 1u) << "corners then font: one undo step";
    // Takes back the corners and the font together, which leaves no user style at all.
    session->undo();
    EXPECT_FALSE(session->mine());

    s = style.get();
    s.card = WidgetStyle{}.card;
    style.set(WidgetStyle{});
    EXPECT_FALSE(session->mine()) << "an empty style is stored as none";
    // Once this flag is set, the same binding still accepts a call but stores nothing.
    session->closing.set(true);
    s.radius = 8;
    style.set(s);
    EXPECT_FALSE(session->mine()) << "writes after the session closed are dropped";
}

// On Home, the plain clock and the meetings list are left out of the count. Two weather widgets on
// the Widgets page plus a date and a clock on Home make 2 + 1 = 3.
TEST(WidgetsSection, CountsTheWidgetsHomeDoesNotDrawItselfAndSaysSo)
{
    WidgetSpot clock(WidgetKind::Time, std::string("clock"), 0.1, 0.1);
    WidgetSpot list(WidgetKind::Meetings, std::string("list"), 0.1, 0.1);
    WidgetSpot weather(WidgetKind::Weather, 0.1, 0.1);
    WidgetSpot date(WidgetKind::Time, std::string("date"), 0.1, 0.1);
    // The captions all end with this sentence; only the part before it depends on the count.
    const std::string tail = "They're the same on every theme; a theme only sets how they look.";
    struct Case {
        std::vector<WidgetSpot> widgets, home;
        int count;
        std::string caption;
    } cases[] = {
        {{}, {}, 0, "Clocks, your day, music, notes and more, on the Widgets page and around Up next. " + tail},
        {{}, {clock, list}, 0, "Clocks, your day, music, notes and more, on the Widgets page and around Up next. " + tail},
        {{weather}, {clock}, 1, "You have 1 widget. " + tail},
        {{weather, weather}, {date, clock}, 3, "You have 3 widgets. " + tail},
    };
    for (const Case& c : cases) {
        int n = WidgetsSection::count(c.widgets, c.home);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(WidgetsSection::caption(n), c.caption);
    }
}

TEST_F(DetailsTest, TheSectionsLinkAsksTheMenuToEditWidgets)
{
    open({WidgetSpot(WidgetKind::Weather, 0.1, 0.1)});
    int asked = 0;
    auto watch = NotificationCenter::shared().observe(ovraMenuEditWidgets, [&asked](const Notification&) { ++asked; });
    // Points into the fixture's store, which stays in place because open() isn't called again.
    const MyWidgets* mine = &*store;
    // Replaces the inspector in the fixture's host, so the lookups and clicks now work on the
    // section.
    host->setRoot([this, mine] { return widgetsSection(theme, mine).frame(300, std::nullopt).fixedSize(false, true); });
    settle();
    EXPECT_TRUE(shows("You have 1 widget. They're the same on every theme; a theme only sets how they look."));
    ASSERT_TRUE(clickOn("Edit Widgets"));
    // Runs whatever the click queued before the count is read.
    loop.runUntilIdle();
    EXPECT_EQ(asked, 1);
}

// The rows over a source of their own, on a root the test lays out.
class RemindersRowsTest : public DetailsTest {
protected:
    void SetUp() override
    {
        DetailsTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "ovra-reminders-rows-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        // Only the name is set; the folder isn't made. Each test decides what is found there:
        // nothing, a folder with lists or a plain file.
        root = home + "/calendars";
        // Opens a board just to get a host and a window; show() then puts the reminders rows in
        // place of the inspector.
        open({WidgetSpot(WidgetKind::Weather, 0.1, 0.1)});
    }
    void TearDown() override
    {
        // The rows use the source, and the source uses the calendars, so they go in that order.
        // The base class would drop the host too, but only after the source was already gone.
        host.reset();
        source.reset();
        calendars.reset();
        DetailsTest::TearDown();
        fs::remove_all(home);
    }
    // Writes a reminders list as a folder with one open to-do in it. The list's name is part of
    // the UID, as in "Groceries-1", so the entries of two lists don't collide.
    void list(const std::string& name)
    {
        fs::create_directories(root + "/" + name);
        std::ofstream(root + "/" + name + "/a.ics") << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n"
                                                       "BEGIN:VTODO\r\nUID:"
                                                    << name << "-1\r\nSUMMARY:Milk\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    }
    // Call it after the folder and `chosen` are prepared, since the source is made here and the
    // rows appear at once.
    void show()
    {
        calendars = std::make_unique<MacCalendars>(root, std::vector<std::string>{});
        source = std::make_unique<RemindersSource>(*calendars, loop);
        Binding<std::optional<std::string>> binding([this] { return chosen; },
                                                    [this](std::optional<std::string> v) {
                                                        chosen = v;
                                                        // Counting the writes shows more than comparing
                                                        // values: a row that wrote back the same choice
                                                        // unasked would be noticed.
                                                        ++writes;
                                                    });
        // The rows hold a plain pointer, so the source has to outlive the host's view.
        RemindersRows rows{binding, source.get()};
        OverlayTheme look = theme;
        host->setRoot([rows, look] {
            return VStack(Spacing(0), HAlign::Leading, {rows.body()})
                .padding(16)
                .frame(WidgetDetails::width, std::nullopt, Alignment::topLeading())
                .foreground(look.text)
                .environment(popupTheme, std::optional<OverlayTheme>(look))
                .background(ColorView(Color::white(0.12)));
        });
        settle();
    }
    // Saves a picture of the current state under a name such as "reminders-denied.png".
    void keep(const std::string& name)
    {
        settle();
        EXPECT_TRUE(host->writePng(testing::editorRender("reminders-" + name), 1));
    }

    std::string home, root;
    std::unique_ptr<MacCalendars> calendars;
    std::unique_ptr<RemindersSource> source;
    std::optional<std::string> chosen;
    int writes = 0;
};

// No folder is made beforehand, so the one found at the end must come from showing the rows. With
// access given but no lists, the choice falls back to everything due today, and nothing is
// written.
TEST_F(RemindersRowsTest, AMissingRootIsMadeOnFirstShowingWithoutAPrompt)
{
    show();
    loop.runUntilIdle();
    settle();
    EXPECT_TRUE(fs::is_directory(root)) << "appearing asks for access, which makes the folder";
    EXPECT_TRUE(shows("Allowed"));
    EXPECT_TRUE(shows("Due today, every list"));
    EXPECT_EQ(writes, 0);
    keep("allowed-no-lists");
}

// A plain file sits where the folder should be. Access then counts as denied: the rows offer to
// show the folder and hide the list picker, yet leave the user's stored choice alone.
TEST_F(RemindersRowsTest, ARootThatIsNoFolderIsDeniedAndOffersTheFolder)
{
    fs::create_directories(home);
    std::ofstream(root) << "not a folder";
    chosen = "Groceries";
    show();
    EXPECT_TRUE(shows("Show Folder…"));
    EXPECT_FALSE(shows("List"));
    keep("denied");
    EXPECT_EQ(chosen, "Groceries") << "the stored list stays";
    EXPECT_EQ(writes, 0);
    // The search goes up past names that don't exist and past the root itself, which is a file
    // here, and ends at `home`.
    EXPECT_EQ(RemindersRows::shownFolder(root + "/inner/deeper"), home) << "the nearest folder that exists";
}

// The picker starts on a list that no longer exists. That name stays stored until the user picks
// something else, so the count of two writes comes from the two choices below.
TEST_F(RemindersRowsTest, TwoListsArePickedByNameAndEveryListUnsets)
{
    list("Groceries");
    list("Work");
    chosen = "Gone";
    show();
    loop.runUntilIdle();
    settle();
    EXPECT_TRUE(shows("Allowed"));
    EXPECT_TRUE(shows("\u2014")) << "a list that's gone shows an em dash";
    keep("allowed-two-lists");
    ASSERT_TRUE(choose("\u2014", "Work"));
    EXPECT_EQ(chosen, "Work");
    ASSERT_TRUE(choose("Work", "Due today, every list"));
    // "Every list" is stored as no choice at all, not under a name.
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_EQ(writes, 2);
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

// The root is moved beneath a plain file, so creating the folder has to fail. This differs from a
// root that is itself a file: the button to ask stays, and neither a denial nor the list picker is
// shown.
TEST_F(RemindersRowsTest, ARootThatCannotBeMadeStaysAskable)
{
    fs::create_directories(home);
    std::ofstream(home + "/blocked") << "a file where a folder would go";
    root = home + "/blocked/calendars";
    show();
    EXPECT_TRUE(shows("Allow Reminders…")) << "the folder couldn't be made: access is still to be asked";
    keep("unknown");
    // Asking again fails the same way and must lead back to the same state, without writing a
    // choice.
    ASSERT_TRUE(clickOn("Allow Reminders…"));
    EXPECT_TRUE(shows("Allow Reminders…"));
    EXPECT_FALSE(shows("List"));
    EXPECT_EQ(writes, 0);
}

} // namespace
} // namespace ovra
