/*
 * These tests cover two things: the theme signals posted over a private bus, and the calendar
 * directory kept in the settings. In the signal test, two connections share one bus, so a post
 * travels from one to the other and arrives when the virtual main loop runs. The directory tests
 * write through store, publish or raw JSON and read back with load. Tests that need a main loop
 * install it first, keep what depends on it in an inner block, and clear it after that block has
 * been torn down.
 */
#include "../platform/BusTesting.h"
#include "ThemeTesting.h"

#include "calendar/CalendarSource.h"
#include "calendar/Meeting.h"
#include "calendar/Scheduler.h"
#include "platform/ChildProcess.h"
#include "platform/DistributedNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/VirtualLoop.h"
#include "themes/services/CalendarDirectory.h"
#include "themes/services/OvraSignals.h"

#include <nlohmann/json.hpp>

#include <thread>

namespace ovra::testing {
namespace {

using test::PrivateBus;
using test::waitFor;

using namespace std::chrono_literals;

// Listeners subscribe by these exact strings, so a changed name would no longer reach a process
// that still observes the former one.
TEST(ThemeSignals, Names)
{
    EXPECT_EQ(OvraSignals::themesChanged, "com.quillmore.ovra.themesChanged");
    EXPECT_EQ(OvraSignals::previewTheme, "com.quillmore.ovra.previewTheme");
    EXPECT_EQ(OvraSignals::closeOverlay, "com.quillmore.ovra.closeOverlay");
}

// The muted flag holds back themesChanged and previewTheme, which go over the bus. closeOverlay
// goes through an in-process centre and still arrives.
TEST(ThemeSignals, MutedSilencesOnlyTheDistributedSignals)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        DistributedNotifications poster({bus.address(), {}});
        DistributedNotifications listener({bus.address(), {}});
        ASSERT_TRUE(listener.connected());
        std::vector<Notification> seen;
        // Both observers share this recorder, so seen holds the arrival order across the two
        // names.
        auto record = [&](const Notification& n) { seen.push_back(n); };
        NotificationObserver a = listener.observe(OvraSignals::themesChanged, record);
        NotificationObserver b = listener.observe(OvraSignals::previewTheme, record);
        NotificationCenter local;
        int closes = 0;
        NotificationObserver c = local.observe(OvraSignals::closeOverlay, [&](const Notification&) { ++closes; });

        // The flag is static and so shared by the whole process. It is put back before the next
        // assertion, as an early return with it still set would mute later tests.
        OvraSignals::muted = true;
        OvraSignals::postThemesChanged(poster);
        OvraSignals::postPreviewTheme(poster, "zen");
        OvraSignals::postCloseOverlay(local);
        OvraSignals::muted = false;
        // A signal posted after the muted ones arrives first: the muted ones were never sent.
        OvraSignals::postPreviewTheme(poster, "aurora");
        // The order is the reverse of the muted pair, and the theme differs too. A muted signal
        // that slipped through would put themesChanged or "zen" in the first two places.
        OvraSignals::postThemesChanged(poster);
        ASSERT_TRUE(waitFor(loop, [&] { return seen.size() >= 2; }));
        // The wait above ends at two signals. This pause and the drain after it give a third one
        // time to arrive, so the exact count means something.
        std::this_thread::sleep_for(50ms);
        loop.runUntilIdle();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].name, OvraSignals::previewTheme);
        EXPECT_EQ(seen[0].object, "aurora");
        EXPECT_EQ(seen[1].name, OvraSignals::themesChanged);
        // A signal posted without an object arrives with none, not with an empty string.
        EXPECT_EQ(seen[1].object, std::nullopt);
        EXPECT_EQ(closes, 1);
    }
    MainLoop::setMain(nullptr);
}

class CalendarDirectoryTest : public ThemeSettingsTest {};

// The directory joins account and id into one key: "g:me" and "primary" become "g:me|primary".
CalendarInfo calendar(std::string account, std::string id, std::string name)
{
    CalendarInfo info;
    info.accountID = std::move(account);
    info.googleID = std::move(id);
    info.name = std::move(name);
    return info;
}

TEST_F(CalendarDirectoryTest, NamesOfFeedsAreTheirHosts)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    // A name is shortened to its host when it is an http, https or webcal address with a usable
    // host. The scheme matches in either case and the host keeps its own letters. Anything else is
    // shown whole, such as a host with a space, a single slash or ftp.
    const Case cases[] = {
        {"Work", "Work"},
        {"https://calendar.example.com/feed.ics", "calendar.example.com"},
        {"HTTPS://Calendar.Example.com/feed.ics", "Calendar.Example.com"},
        {"webcal://ics.example.org/holidays", "ics.example.org"},
        {"webcal://bad host/with spaces", "webcal://bad host/with spaces"},
        {"http://", "http://"},
        {"https:/just-a-path", "https:/just-a-path"},
        {"ftp://files.example.com", "ftp://files.example.com"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalendarDirectory::displayName(c.name), c.shown) << c.name;
}

TEST_F(CalendarDirectoryTest, StoredInOrderAndKeptWhenARefreshFindsNothing)
{
    // The second calendar is named by its address, so what gets stored is already the host,
    // "feeds.example.com".
    CalendarDirectory::store({calendar("g:me", "primary", "Me"), calendar("ms:work", "abc", "https://feeds.example.com/x")});
    using Entry = CalendarDirectory::Entry;
    const std::vector<Entry> expected = {{"g:me|primary", "Me"}, {"ms:work|abc", "feeds.example.com"}};
    EXPECT_EQ(CalendarDirectory::load(), expected);
    // Storing an empty list leaves the former entries in place, so a refresh that finds nothing
    // does not wipe known names.
    CalendarDirectory::store({});
    EXPECT_EQ(CalendarDirectory::load(), expected);
}

TEST_F(CalendarDirectoryTest, LoadingSkipsIncompleteEntriesAndRefusesOddOnes)
{
    using Json = Settings::Json;
    using Entry = CalendarDirectory::Entry;
    struct Case {
        const char* name;
        Json stored;
        std::vector<Entry> expected;
    };
    // A missing name costs just that entry, so "b|2" survives. A value of the wrong type refuses
    // the whole list, and the good entry "a|1" goes with it.
    const Case cases[] = {
        {"not a list", Json::object(), {}},
        {"entry without a name", Json::parse(R"([{"id":"a|1"},{"id":"b|2","name":"B"}])"), {{"b|2", "B"}}},
        {"an entry that isn't text to text", Json::parse(R"([{"id":"a|1","name":"A"},{"id":"b|2","name":3}])"), {}},
        {"an entry that isn't an object", Json::parse(R"([{"id":"a|1","name":"A"},"b"])"), {}},
    };
    for (const Case& c : cases) {
        // The value is written straight under the key, past store, so that load meets shapes of
        // the test's choosing.
        settings().set("calendarDirectory", c.stored);
        EXPECT_EQ(CalendarDirectory::load(), c.expected) << c.name;
    }
    settings().remove("calendarDirectory");
    EXPECT_TRUE(CalendarDirectory::load().empty());
}

TEST_F(CalendarDirectoryTest, PublishingFollowsTheSchedulersCalendars)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        NoCalendars source;
        Scheduler scheduler(source);
        scheduler.loadSample({calendar("g:me", "one", "One")}, {});
        // Publishing once is enough: the second loadSample below changes the stored directory with
        // no further call and no turn of the loop.
        CalendarDirectory::publish(scheduler);
        EXPECT_EQ(CalendarDirectory::load(), (std::vector<CalendarDirectory::Entry>{{"g:me|one", "One"}}));
        scheduler.loadSample({calendar("g:me", "two", "Two"), calendar("g:me", "one", "One")}, {});
        // "two" comes before "one" because the scheduler's order is kept, not sorted.
        EXPECT_EQ(CalendarDirectory::load(),
                  (std::vector<CalendarDirectory::Entry>{{"g:me|two", "Two"}, {"g:me|one", "One"}}));
    }
    MainLoop::setMain(nullptr);
}

} // namespace
} // namespace ovra::testing
