// Quitting the real application on a private Xvfb whatever covers the screen: SIGTERM ends the loop,
// everything that holds windows goes before Qt, and the exit status is 0. Pictures go to png/.
#include "DesktopSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

namespace {

// The share of sample points in `area` that differ clearly between two pictures.
double changedIn(const QImage& a, const QImage& b, QRect area)
{
    int differing = 0, samples = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4)
        for (int x = area.left(); x <= area.right(); x += 4) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            differing += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60;
            ++samples;
        }
    return samples ? double(differing) / samples : 0;
}

// Where things are on a 1280×800 screen in a fresh home (midnight, the default look).
const QPoint settingsButton{600, 695}, remindMePicker{267, 120}, quitButton{279, 53}, useLocalCalendars{170, 282};
// The list the "Remind me" picker opens, under it.
const QRect remindMeList{160, 140, 160, 140};

} // namespace

TEST(Quit, TerminatingOrQuittingEndsCleanlyWhateverShows)
{
    enum class End { Terminate, QuitButton };
    struct Case {
        const char* what;
        bool setupDone;
        bool calendarFolder;
        bool meetingSoon;
        bool menu;
        std::vector<QPoint> clicks;   // each followed by a pause
        bool opensRemindMeList;       // the last click opens the "Remind me" list
        std::vector<std::string> keys;
        End end;
    } cases[] = {
        {"the setup screen", false, true, false, false, {}, false, {}, End::Terminate},
        {"a meeting's overlay", true, true, true, false, {}, false, {}, End::Terminate},
        {"the menu", true, true, false, true, {}, false, {}, End::Terminate},
        // No calendar: the menu opens at launch, and connecting the local ones shows the set-up card.
        {"the \u201cOvra is set up\u201d card", true, false, false, false, {settingsButton, useLocalCalendars}, false, {}, End::Terminate},
        {"an open popup list", true, true, false, true, {settingsButton, remindMePicker}, true, {}, End::Terminate},
        {"the menu after a popup list was open, quit with its button", true, true, false, true,
         {settingsButton, remindMePicker}, true, {"Escape"}, End::QuitButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopSession desktop("1280x800x24");
        std::filesystem::create_directories(desktop.home() + "/config/ovra");
        if (c.setupDone)
            std::ofstream(desktop.home() + "/config/ovra/com.quillmore.ovra.json") << R"({"onboardingDone": true})";
        std::string work = desktop.calendarsFolder() + "/work";
        if (c.calendarFolder) {
            std::filesystem::create_directories(work);
            std::ofstream(work + "/displayname") << "Work";
        }
        // Due one minute ahead of its start (the default lead), a few seconds after the start-up.
        if (c.meetingSoon)
            writeEvent(work, "soon", "Soon", Clock::now() + 75s, "https://meet.google.com/abc-defg-hij");
        auto app = desktop.startOvra({}, {{"OVRA_LOG", "info"}});
        ASSERT_TRUE(waitUntil([&] { return desktop.log().find("Ovra is running") != std::string::npos; }, 30s))
            << desktop.log();
        if (c.menu) {
            std::this_thread::sleep_for(1s);
            ASSERT_EQ(desktop.run("/usr/bin/xdotool", {"key", "--delay", "120", "alt", "alt"}), 0);
        }
        ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 1; }, 45s))
            << "never covered the screen\n" << desktop.log();
        // What the screen shows once it has settled: two grabs half a second apart agree (a busy
        // machine draws the first frames late).
        auto settled = [&] {
            QImage picture = desktop.grab(), previous;
            for (int i = 0; i < 30 && (previous.isNull() || changedIn(previous, picture, picture.rect()) > 0.001); ++i) {
                std::this_thread::sleep_for(500ms);
                previous = picture;
                picture = desktop.grab();
            }
            return picture;
        };
        std::this_thread::sleep_for(700ms);
        QImage before = settled(), shown = before;
        for (QPoint at : c.clicks) {
            before = shown;
            ASSERT_EQ(desktop.run("/usr/bin/xdotool", {"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"}), 0);
            QRect area = c.opensRemindMeList && at == c.clicks.back() ? remindMeList : before.rect();
            waitUntil([&] { return changedIn(before, desktop.grab(), area) > 0.2; }, 15s);
            shown = settled();
        }
        std::string name = c.what;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum((unsigned char)ch); }, '-');
        std::filesystem::create_directories("png");
        shown.save(QString::fromStdString("png/quit-over-" + name + ".png"));
        if (c.opensRemindMeList)
            ASSERT_GT(changedIn(before, shown, remindMeList), 0.2) << "the list never opened\n" << desktop.log();
        else if (!c.clicks.empty())
            ASSERT_GT(changedIn(before, shown, shown.rect()), 0.2) << "the last click changed nothing\n" << desktop.log();
        for (const std::string& key : c.keys) {
            ASSERT_EQ(desktop.run("/usr/bin/xdotool", {"key", key}), 0);
            std::this_thread::sleep_for(1s);
        }
        if (c.end == End::QuitButton)
            ASSERT_EQ(desktop.run("/usr/bin/xdotool", {"mousemove", std::to_string(quitButton.x()),
                                                       std::to_string(quitButton.y()), "click", "1"}),
                      0);
        else
            app->kill(SIGTERM);
        EXPECT_EQ(app->wait(), 0) << desktop.log();
        EXPECT_EQ(desktop.log().find("terminate called"), std::string::npos);
    }
}
