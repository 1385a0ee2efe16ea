/*
 * Checks how the library of custom themes is stored, edited and shared between processes. Most
 * tests change it through ThemeLibrary and then decode the bytes in the settings, so they judge
 * what was saved and not what is held in memory. The fixture runs them on a virtual main loop,
 * where time moves when a test advances it and change notifications are counted. The last test
 * starts this program again as a second process and keeps in step with it through lines on its
 * standard output; runThemesChild picks the part that process plays.
 */
#include "ThemeTesting.h"

#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/VirtualLoop.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

// Decodes the setting directly, bypassing the list that ThemeLibrary::decoded() keeps. A missing
// setting gives an empty list.
std::vector<CustomTheme> stored()
{
    return ThemeLibrary::decode(Settings::standard().data("customThemes").value_or(""));
}

std::vector<std::string> namesOf(const std::vector<CustomTheme>& list)
{
    std::vector<std::string> names;
    for (const CustomTheme& theme : list)
        names.push_back(theme.name);
    return names;
}

// Makes its own virtual loop the main loop and counts change notifications. Time stamps can
// therefore be compared exactly with now(), because the clock stands still between advances.
class CustomLibrary : public ThemeSettingsTest {
protected:
    void SetUp() override
    {
        ThemeSettingsTest::SetUp();
        MainLoop::setMain(&loop);
        ThemeLibrary::setChangeListener([this] { ++told; });
    }
    void TearDown() override
    {
        // The listener holds this and the main loop pointer refers to a member, so both are
        // cleared before the fixture goes away.
        ThemeLibrary::setChangeListener({});
        MainLoop::setMain(nullptr);
        ThemeSettingsTest::TearDown();
    }
    // The loop's time in whole milliseconds, in the same unit and type as updatedAt and the times
    // in deleted().
    double now() { return double(std::chrono::duration_cast<std::chrono::milliseconds>(loop.now().time_since_epoch()).count()); }
    // Puts a small file into the library's own picture folder and returns its path. The content is
    // no picture, because these tests ask only whether the file still exists.
    std::string picture(const std::string& name)
    {
        files::makeFolders(ThemeImages::folder());
        std::string path = ThemeImages::folder() + "/" + name;
        files::writeAtomically(path, "picture");
        return path;
    }

    VirtualLoop loop;
    int told = 0;
};

TEST(ThemeLibraryNames, UniqueName)
{
    // Every theme gets the same id, since only the names matter to uniqueName.
    auto list = [](std::vector<std::string> names) {
        std::vector<CustomTheme> themes;
        for (auto& n : names)
            themes.push_back({"my-00000000", n, ThemeStyle{}, std::nullopt});
        return themes;
    };
    struct Case {
        std::string name;
        std::vector<std::string> taken;
        std::string expected;
    };
    // Numbering starts at 2 and takes the first free number, so a gap is filled: with "Sunset" and
    // "Sunset 3" taken the result is "Sunset 2". Names are compared exactly, so another case or
    // surrounding spaces make a different name, and the spaces are kept.
    const Case cases[] = {
        {"Sunset", {}, "Sunset"},
        {"Sunset", {"Sunset", "Sunset 2"}, "Sunset 3"},
        {"Sunset", {"sunset"}, "Sunset"},
        {"Sunset", {"Sunset", "Sunset 3"}, "Sunset 2"},
        {" Sunset ", {"Sunset"}, " Sunset "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThemeLibrary::uniqueName(c.name, list(c.taken)), c.expected) << c.name;
}

TEST(ThemeLibraryDecoding, UnreadableElementsAreSkippedOneByOne)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> ids;
    };
    // Bytes that aren't a JSON array give an empty list. Inside an array a bad element costs only
    // itself, and two themes with the same id both stay.
    const Case cases[] = {
        {"empty", "", {}},
        {"not JSON", "[{", {}},
        {"not an array", R"({"id":"my-1"})", {}},
        {"a number before a theme", R"([7,{"id":"my-1","name":"A","style":{}}])", {"my-1"}},
        {"id of the wrong type", R"([{"id":"my-1","name":"A","style":{}},{"id":5,"name":"B","style":{}}])", {"my-1"}},
        {"style that isn't an object", R"([{"id":"my-1","name":"A","style":"x"},{"id":"my-2","name":"B","style":{}}])", {"my-2"}},
        {"duplicates stay", R"([{"id":"my-1","name":"A","style":{}},{"id":"my-1","name":"B","style":{}}])", {"my-1", "my-1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const CustomTheme& theme : ThemeLibrary::decode(c.bytes))
            ids.push_back(theme.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
    // A wrong type in updatedAt is milder than one in id or style: the theme stays and just loses
    // its time.
    auto themes = ThemeLibrary::decode(R"([{"id":"my-1","name":"A","style":{},"updatedAt":12.5},{"id":"my-2","name":"B","style":{},"updatedAt":"x"}])");
    ASSERT_EQ(themes.size(), 2u);
    EXPECT_EQ(themes[0].style, ThemeStyle{});
    EXPECT_EQ(themes[0].updatedAt, 12.5);
    EXPECT_FALSE(themes[1].updatedAt);
}

TEST_F(CustomLibrary, AddUpdateDeleteRestore)
{
    std::string first = ThemeLibrary::add("Sunset", ThemeStyle{});
    EXPECT_TRUE(std::regex_match(first, std::regex("my-[0-9a-f]{8}"))) << first;
    ThemeLibrary::add("Sunset", ThemeStyle{});
    ThemeLibrary::add("Sunset", ThemeStyle{});
    EXPECT_EQ(namesOf(stored()), (std::vector<std::string>{"Sunset", "Sunset 2", "Sunset 3"}));
    EXPECT_EQ(stored()[0].updatedAt, now());

    // Time has to move here, or the new stamp could not be told from the one set by add.
    loop.advance(5s);
    ThemeStyle glowing;
    glowing.glow = 0.5;
    // A name of nothing but white space leaves the old name in place, while the style is still
    // applied.
    ThemeLibrary::update(first, glowing, std::string(" \t "));
    EXPECT_EQ(stored()[0].name, "Sunset");
    EXPECT_EQ(stored()[0].style, glowing);
    EXPECT_EQ(stored()[0].updatedAt, now());
    // Without a style only the name changes. It is stored as given, with its spaces.
    ThemeLibrary::update(first, std::nullopt, std::string(" Dawn "));
    EXPECT_EQ(stored()[0].name, " Dawn ");
    // Notifications arrive through the loop, so it must run before they are counted: three adds
    // and two updates make five.
    loop.runUntilIdle();
    EXPECT_EQ(told, 5);

    std::string before = *settings().data("customThemes");
    // An unknown id must leave the stored bytes exactly as they were and notify no one.
    ThemeLibrary::update("my-ffffffff", glowing, std::string("X"));
    EXPECT_EQ(*settings().data("customThemes"), before);
    loop.runUntilIdle();
    EXPECT_EQ(told, 5);

    loop.advance(5s);
    auto removed = ThemeLibrary::remove(first, true);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->name, " Dawn ");
    // Removing a theme leaves a mark with its id and the time of deletion; restoring it takes the
    // mark away again.
    EXPECT_EQ(ThemeLibrary::deleted(), (std::map<std::string, double>{{first, now()}}));
    EXPECT_EQ(namesOf(stored()), (std::vector<std::string>{"Sunset 2", "Sunset 3"}));
    // The theme is already gone, so a second removal returns nothing.
    EXPECT_FALSE(ThemeLibrary::remove(first, true));

    loop.advance(1s);
    ThemeLibrary::restore(*removed);
    EXPECT_TRUE(ThemeLibrary::deleted().empty());
    ASSERT_EQ(stored().size(), 3u);
    // The restored theme keeps its id but goes to the end, index 2 instead of its former 0, and
    // gets a new time stamp.
    EXPECT_EQ(stored()[2].id, first);
    EXPECT_EQ(stored()[2].updatedAt, now());
}

TEST_F(CustomLibrary, DeletingAnIdStoredTwiceRemovesBoth)
{
    settings().setData("customThemes", R"([{"id":"my-1","name":"A","style":{}},{"id":"my-2","name":"B","style":{}},{"id":"my-1","name":"C","style":{}}])");
    auto removed = ThemeLibrary::remove("my-1", true);
    ASSERT_TRUE(removed);
    // With two themes under one id the first is handed back, though both are removed.
    EXPECT_EQ(removed->name, "A");
    EXPECT_EQ(namesOf(stored()), (std::vector<std::string>{"B"}));
}

TEST_F(CustomLibrary, EditsKeepElementsThatCantBeRead)
{
    // A background kind that this program doesn't know makes the theme undecodable. It must still
    // survive edits of its neighbours.
    const std::string unreadable = R"({"id":"my-bad","name":"Future","style":{"background":"hologram"}})";
    settings().setData("customThemes", "[7," + unreadable + R"(,{"id":"my-1","name":"A","style":{}}])");
    ASSERT_EQ(namesOf(stored()), (std::vector<std::string>{"A"}));

    ThemeLibrary::add("B", ThemeStyle{});
    ThemeLibrary::update("my-1", std::nullopt, std::string("A2"));
    // Parsed as plain JSON because decode would hide the very elements being checked.
    json::Value array;
    ASSERT_TRUE(json::parse(*settings().data("customThemes"), array));
    // The elements are 7, the unreadable theme, "A2" and "B": add and update leave unreadable ones
    // in their places.
    ASSERT_EQ(array.size(), 4u);
    EXPECT_EQ(array[0], 7);
    json::Value expected;
    ASSERT_TRUE(json::parse(unreadable, expected));
    EXPECT_EQ(array[1], expected);
    EXPECT_EQ(namesOf(stored()), (std::vector<std::string>{"A2", "B"}));

    // Saving a decoded list keeps them too.
    auto list = stored();
    // A decoded list carries no trace of the unreadable elements. After save they follow the
    // themes it was given, so "A2" comes first, then 7 and the unreadable theme.
    list.pop_back();
    ThemeLibrary::save(list, false);
    ASSERT_TRUE(json::parse(*settings().data("customThemes"), array));
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[1], 7);
    EXPECT_EQ(array[2], expected);
    EXPECT_EQ(namesOf(stored()), (std::vector<std::string>{"A2"}));
}

TEST_F(CustomLibrary, StoredBytesThatArentAListAreKeptAside)
{
    settings().setData("customThemes", "[{\"id\": truncated");
    ThemeLibrary::add("New", ThemeStyle{});
    EXPECT_EQ(namesOf(stored()), (std::vector<std::string>{"New"}));
    // The new list replaces the broken bytes in the setting, so the old ones must turn up in a
    // file. It is found by the start of its name, and its content has to match byte for byte.
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(folders::applicationSupport()))
        if (entry.path().filename().string().rfind("customThemes-unreadable-", 0) == 0)
            kept = files::read(entry.path().string()) == std::optional<std::string>("[{\"id\": truncated");
    EXPECT_TRUE(kept);
}

TEST_F(CustomLibrary, PicturesAreDeletedOnlyWhenNoThemeUsesThemAndOnlyOurOwn)
{
    std::string shared = picture("shared.jpg");
    std::string own = picture("own.jpg");
    ThemeStyle sharedStyle;
    sharedStyle.background = BackgroundKind::Image;
    sharedStyle.imagePath = shared;
    ThemeStyle ownStyle = sharedStyle;
    ownStyle.imagePath = own;
    std::string a = ThemeLibrary::add("A", sharedStyle);
    ThemeLibrary::add("B", sharedStyle);
    std::string c = ThemeLibrary::add("C", ownStyle);

    // "B" still uses the shared picture, so it stays. "C" is the only theme with own.jpg, so that
    // file goes with it.
    ThemeLibrary::remove(a, false);
    EXPECT_TRUE(files::exists(shared));
    ThemeLibrary::remove(c, false);
    EXPECT_FALSE(files::exists(own));

    // A stored path outside the pictures folder is never deleted.
    std::string outside = folders::applicationSupport() + "/outside.txt";
    files::writeAtomically(outside, "user's file");
    CustomTheme foreign{"my-foreign", "F", ThemeStyle{}, std::nullopt};
    foreign.style.imagePath = outside;
    ThemeLibrary::upsert(foreign);
    // Unlike remove, removeQuietly leaves no deletion mark, as the last two checks show.
    ThemeLibrary::removeQuietly("my-foreign");
    EXPECT_TRUE(files::exists(outside));
    EXPECT_TRUE(ThemeLibrary::deleted().count(a));
    EXPECT_FALSE(ThemeLibrary::deleted().count("my-foreign"));
}

TEST_F(CustomLibrary, StyleOfAnyTheme)
{
    // An entry in themeStyles takes effect for the theme with that id. "aurora" has no entry and
    // still has a style, while a custom id that isn't in the library has none.
    settings().setData("themeStyles", R"({"ink":{"glow":0.75}})");
    EXPECT_EQ(ThemeLibrary::style("ink")->glow, 0.75);
    EXPECT_EQ(ThemeLibrary::style("aurora")->effect, "aurora");
    EXPECT_FALSE(ThemeLibrary::style("my-00000000"));
    EXPECT_FALSE(ThemeLibrary::style(""));
}

TEST_F(CustomLibrary, LookupsReReadAtMostEveryTwoSeconds)
{
    // The counter isn't reset between tests, so only the difference from its value here is
    // meaningful.
    int before = ThemeLibrary::synchronizations();
    ThemeLibrary::style("ink");
    EXPECT_EQ(ThemeLibrary::synchronizations(), before + 1);
    ThemeLibrary::style("ink");
    EXPECT_EQ(ThemeLibrary::synchronizations(), before + 1);
    ThemeLibrary::add("Edit", ThemeStyle{});  // edits always re-read
    EXPECT_EQ(ThemeLibrary::synchronizations(), before + 2);
}

TEST_F(CustomLibrary, DecodedListIsMemoisedOnTheBytes)
{
    ThemeLibrary::add("A", ThemeStyle{});
    // While the stored bytes are unchanged the same decoded list comes back; the edit below
    // changes them and so produces another.
    auto first = ThemeLibrary::decoded();
    EXPECT_EQ(ThemeLibrary::decoded(), first);
    ASSERT_EQ(first->themes.size(), 1u);
    EXPECT_EQ(first->themes[0].tier, ThemeTier::Custom);
    ThemeLibrary::add("B", ThemeStyle{});
    EXPECT_NE(ThemeLibrary::decoded(), first);
}

// The second process: waits to see the parent's theme, then adds its own and a run of edits.
int libraryChild()
{
    // Printed and flushed before the waiting starts, so that the time this process needs to launch
    // doesn't count in the parent's measurement.
    std::printf("ready\n");
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    bool seen = false;
    while (std::chrono::steady_clock::now() - start < 5s && !seen) {
        // Asks OverlayTheme repeatedly instead of reading the settings, so the wait covers the
        // time until a normal lookup notices the other process's edit.
        for (const OverlayTheme& theme : OverlayTheme::all())
            seen = seen || theme.name == "From the parent";
        if (!seen)
            std::this_thread::sleep_for(20ms);
    }
    // A code of its own for a parent's theme that never showed up within five seconds.
    if (!seen)
        return 3;
    std::printf("seen\n");
    std::string id = ThemeLibrary::add("From the child", ThemeStyle{});
    std::printf("%s\n", id.c_str());
    // Output to a pipe is buffered, so this flush is what sends "seen" and the id on their way,
    // before the run of edits begins.
    std::fflush(stdout);
    for (int i = 0; i < 20; ++i)
        ThemeLibrary::add("child " + std::to_string(i), ThemeStyle{});
    return 0;
}

TEST_F(CustomLibrary, AnEditInOneProcessIsSeenByTheOtherWithinTwoSeconds)
{
    ChildProcess child({.executable = ChildProcess::selfExecutable(),
                        .environment = {{"OVRA_THEMES_CHILD", "library"}},
                        .pipeOutput = true,
                        .timeLimit = 30000ms});
    ASSERT_EQ(child.readLine(), "ready");
    auto added = std::chrono::steady_clock::now();
    ThemeLibrary::add("From the parent", ThemeStyle{});
    ASSERT_EQ(child.readLine(), "seen");
    // Two seconds for the re-read and half a second for everything around it.
    EXPECT_LT(std::chrono::steady_clock::now() - added, 2500ms);

    auto id = child.readLine();
    ASSERT_TRUE(id);
    auto start = std::chrono::steady_clock::now();
    // For an id it doesn't know yet, named returns some other theme, so the ids are compared to
    // see whether the right one has arrived.
    while (OverlayTheme::named(*id).id != *id && std::chrono::steady_clock::now() - start < 5s)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(OverlayTheme::named(*id).name, "From the child");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);

    // These edits can overlap with the child's twenty. Each one changes the same stored list, so a
    // process writing back an outdated copy would lose the other's themes.
    for (int i = 0; i < 20; ++i)
        ThemeLibrary::add("parent " + std::to_string(i), ThemeStyle{});
    // The child must have finished its edits before the names are counted.
    ASSERT_EQ(child.wait(), 0);

    std::set<std::string> names;
    for (const CustomTheme& theme : stored())
        names.insert(theme.name);
    // One theme from the parent and one from the child, plus twenty numbered ones from each: 1 + 1
    // + 20 + 20 = 42.
    EXPECT_EQ(names.size(), 42u);
    for (const char* prefix : {"parent ", "child "})
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(names.contains(prefix + std::to_string(i))) << prefix << i;
}

} // namespace

// Runs the part named by role and returns its exit code. An unknown role gives 2, which differs
// from the 3 that libraryChild returns when its wait runs out.
int runThemesChild(const std::string& role)
{
    if (role == "library")
        return libraryChild();
    if (role == "alert")
        return alertChild();
    return 2;
}

} // namespace ovra::testing
