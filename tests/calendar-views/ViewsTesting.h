#pragma once

#include "CalendarViewsTesting.h"

#include "calendar-views/EventEditing.h"
#include "calendar/FakeCalendarSource.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "platform/OvraClock.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "support/PresetThemes.h"
#include "themes/OverlayTheme.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace ovra::testing {

// Where the tests leave their pictures for a look: in the process's own home (main.cpp makes one per
// run, and the zoned runs go at the same time), never a folder the runs would share.
inline std::string pictureDir()
{
    const char* home = std::getenv("HOME");
    auto dir = std::filesystem::path(home && *home ? home : ".") / "pictures";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// The menu's backdrop behind a view: near white for light themes, near black for dark ones.
inline View onBackdrop(View v, const OverlayTheme& theme)
{
    return v.background(ColorView(luminance(theme.text) < 0.5 ? Color::white(0.96) : Color::white(0.09)));
}

inline CalendarInfo workCalendar(std::string googleID = "work", std::string account = "ana@example.com",
                                 std::string color = "#3366CC")
{
    CalendarInfo c;
    c.googleID = std::move(googleID);
    c.accountID = std::move(account);
    c.name = c.googleID == "work" ? "Work" : c.googleID;
    c.isPrimary = c.googleID == "work";
    c.googleSelected = true;
    c.accessRole = "owner";
    c.color = color;
    return c;
}

inline Meeting on(const CalendarInfo& c, Meeting m)
{
    m.calendarID = c.id();
    m.calendarGoogleID = c.googleID;
    m.accountID = c.accountID;
    m.calendarName = c.name;
    m.calendarColor = c.color;
    return m;
}

// Views on the virtual loop at Saturday 14 March 2026, 10:00, with a sample scheduler and an
// account manager of its own, which `editing` passes down to the event views.
class ViewsTest : public ::testing::Test {
protected:
    SystemTime now = local(2026, 3, 14, 10);
    VirtualLoop loop{now};
    test::FakeCalendarSource source;
    std::shared_ptr<Settings> settings = std::make_shared<Settings>(
        "calendar-views-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<CalendarAuth> auth;
    std::unique_ptr<Scheduler> scheduler;
    OverlayTheme light = preset("daylight"), dark = preset("midnight");

    void SetUp() override
    {
        MainLoop::setMain(&loop);
        OvraClock::override = now;
        tokens = std::make_unique<TokenStore>(*secrets, "");
        auth = std::make_unique<CalendarAuth>(*tokens, *secrets, *settings);
        scheduler = std::make_unique<Scheduler>(source, *settings);
    }
    void TearDown() override
    {
        scheduler.reset();
        auth.reset();
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
    }
    // The view with this test's scheduler and account manager to edit with.
    View editing(View v) const { return EventEditing::editing(std::move(v), *scheduler, *auth); }
    void settle(ViewHost& host)
    {
        for (int i = 0; i < 6; ++i) {
            host.update();
            loop.runUntilIdle();
        }
        host.update();
    }
    void picture(ViewHost& host, const std::string& name)
    {
        settle(host);
        ASSERT_TRUE(host.writePng(pictureDir() + "/" + name + ".png", 1)) << name;
    }
};

} // namespace ovra::testing
