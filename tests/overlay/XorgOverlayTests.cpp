// The overlay on real screens: a private Xorg with the dummy driver, two outputs side by side
// (3840×2160 and a portrait 1440×2560) that the test unplugs and plugs in again, and one screen
// without a compositing manager, typed at with XTEST. The screens' pictures go to png/.
#include "OverlayTesting.h"
#include "support/PixelDifference.h"
#include "XorgDummy.h"
#include "support/X11Testing.h"

#include "calendar/CalendarSource.h"
#include "calendar/Scheduler.h"
#include "calendar/local/MacCalendars.h"
#include "platform/ChildProcess.h"
#include "platform/QtMainLoop.h"
#include "ui/Image.h"
#include "ui/Window.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <nlohmann/json.hpp>
#undef None
#undef Bool
#undef Status

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ovra;
using namespace ovra::testing;

namespace {

using SteadyClock = std::chrono::steady_clock;

const std::string joinLink = "https://meet.google.com/abc-defg-hij";
const Color backgroundBlue = Color::hex(0x3050a0);

double secondsSince(SteadyClock::time_point t) { return std::chrono::duration<double>(SteadyClock::now() - t).count(); }

unsigned long xWindow(OverlayWindow& w) { return dynamic_cast<QWindow&>(w.native()).winId(); }

bool mapped(OverlayWindow& w)
{
    // IsViewable also asks that the window's ancestors are mapped. When the server cannot give the
    // attributes the window counts as not mapped.
    XWindowAttributes a{};
    return XGetWindowAttributes(xDisplay(), xWindow(w), &a) && a.map_state == IsViewable;
}

// The window's rectangle as the X server has it, on the root.
Rect xGeometry(OverlayWindow& w)
{
    XWindowAttributes a{};
    XGetWindowAttributes(xDisplay(), xWindow(w), &a);
    int x = 0, y = 0;
    ::Window child = 0;
    // The attributes give a position relative to the parent, which need not be the root, so the
    // window's own origin is translated to root coordinates. Only the size is taken from the
    // attributes.
    XTranslateCoordinates(xDisplay(), xWindow(w), DefaultRootWindow(xDisplay()), 0, 0, &x, &y, &child);
    return {double(x), double(y), double(a.width), double(a.height)};
}

// _NET_WM_WINDOW_OPACITY, which compositing managers apply; absent means opaque.
double xOpacity(OverlayWindow& w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(xDisplay(), xWindow(w), XInternAtom(xDisplay(), "_NET_WM_WINDOW_OPACITY", 0), 0, 1, 0,
                       XA_CARDINAL, &type, &format, &count, &after, &data);
    double opacity = 1;
    // Xlib hands out 32-bit properties as unsigned longs, which are wider on 64-bit systems, hence
    // the cast and the mask. 0xffffffff is opaque and 0x7fffffff about half.
    if (data && count == 1)
        opacity = double(*reinterpret_cast<unsigned long*>(data) & 0xffffffffu) / 0xffffffffu;
    // Freed whenever there is data, not only when the count was right, as Xlib can return a buffer
    // for an empty property too.
    if (data)
        XFree(data);
    return opacity;
}

// The controller on the Qt loop and the real X11 backend, started once the test runs on Xorg.
class XorgOverlay : public ::testing::Test {
protected:
    // Called by each test after its rerun check and not from SetUp, which would run in the parent
    // as well, where the private server does not exist yet. The main loop is set before the
    // backend and the controller are made, and the stored settings are cleared so that an earlier
    // run cannot choose the displays.
    void start()
    {
        MainLoop::setMain(&loop);
        Settings::standard().removePersistentDomain();
        backend = makeX11WindowBackend();
        OverlayController::Services services;
        services.backend = backend.get();
        services.hooks = &hooks;
        services.providers = &OverlayProviders::stills();
        controller = std::make_unique<OverlayController>(services);
        pump(0.2);
    }
    void TearDown() override
    {
        // The controller holds a bare pointer to the backend, so it goes first. This also runs in
        // the parent, where start() was never called: both pointers are null there, and the main
        // loop is only taken back if one was set.
        controller.reset();
        backend.reset();
        Settings::standard().removePersistentDomain();
        if (MainLoop::hasMain())
            MainLoop::setMain(nullptr);
    }
    // Blue, so that the windows' pixels stand out from the black root; typed in, so the card's
    // text stands still soon.
    static OverlayTheme blueTheme()
    {
        OverlayTheme t = OverlayTheme::named("midnight");
        // A plain colour without tint, vignette or card leaves the corners at exactly this blue,
        // which is what cornersShow compares with.
        t.background.kind = ThemeBackground::Solid{backgroundBlue, 0};
        t.tint = Color::clear();
        t.vignette = 0;
        t.card = CardLook::None;
        t.entrance = EntranceStyle::Typewriter;
        return t;
    }
    void showMeeting(const OverlayTheme& theme)
    {
        auto start = SystemTime(std::chrono::duration_cast<SystemTime::duration>(
                         std::chrono::system_clock::now().time_since_epoch())) + std::chrono::minutes(2);
        controller->show(OverlayContent::meeting(meetingAt(start, joinLink)), theme);
    }
    std::optional<ovra::Screen> screenNamed(const std::string& name) const
    {
        // The backend is asked anew on every call, as the list changes while outputs go and come
        // back.
        for (auto& s : backend->screens())
            if (s.name == name)
                return s;
        return std::nullopt;
    }
    std::shared_ptr<OverlayWindow> windowOn(const std::string& name) const
    {
        // Null both when the screen is gone and when it has no window yet, so callers that wait
        // have to test for it.
        auto s = screenNamed(name);
        for (auto& w : controller->windows())
            if (s && w->displayID == s->id)
                return w;
        return nullptr;
    }
    Image grab(const std::string& name, const std::string& png = {})
    {
        // The screen has to be connected, since its name is looked up unchecked. A picture that
        // fails is recorded as a failure and replaced by a blank one.
        auto picture = backend->grabScreen(*screenNamed(name));
        EXPECT_TRUE(picture) << "no picture of " << name;
        if (!picture)
            return Image::blank(1, 1);
        if (!png.empty())
            picture->writePng(pngPath(png));
        return *picture;
    }
    // The four corners of a screen's picture, 8 pixels in.
    static std::vector<Color> corners(const Image& picture)
    {
        // The last pixel has the index width − 1, so 8 in from it is width − 9: 3831 on a screen
        // of 3840.
        int w = picture.pixelWidth() - 9, h = picture.pixelHeight() - 9;
        return {picture.pixel(8, 8), picture.pixel(w, 8), picture.pixel(8, h), picture.pixel(w, h)};
    }
    // Every window mapped and drawn at least once (a first 4K frame takes a while here).
    bool allDrawn() const
    {
        return allMapped() && std::all_of(controller->windows().begin(), controller->windows().end(),
                                          [](auto& w) { return w->window().framesDrawn() > 0; });
    }
    // Whether the screen's four corners show the colour (waiting up to the time for it).
    bool cornersShow(const std::string& name, Color color, double timeout = 20)
    {
        // Every attempt takes a new picture, so a window that is drawn late still passes within
        // the time. False means that some corner never had the colour together with the others.
        return pumpUntil([&] {
            auto all = corners(grab(name));
            return std::all_of(all.begin(), all.end(), [&](Color c) { return near(c, color); });
        }, timeout);
    }
    bool allMapped() const
    {
        // all_of holds for an empty list, so a controller without windows has to be ruled out
        // first. allDrawn relies on this too.
        return !controller->windows().empty() &&
               std::all_of(controller->windows().begin(), controller->windows().end(), [](auto& w) { return mapped(*w); });
    }

    // Declared first and so destroyed last, after the backend and the controller that run on it.
    QtMainLoop loop;
    std::unique_ptr<WindowBackend> backend;
    OverlayHooks hooks;
    std::unique_ptr<OverlayController> controller;
};

// The fetch of the one local account, as the app runs it.
class LocalSource final : public CalendarSource {
public:
    // Keeps only a reference: the calendars have to outlive the source and any fetch still running
    // on it.
    explicit LocalSource(MacCalendars& calendars) : calendars_(calendars) {}
    bool hasAccounts() const override { return true; }
    bool hasMacCalendars() const override { return true; }
    Task<CalendarFetch> fetch(TimeRange range, EnableTest isEnabled) override
    {
        MacCalendars::Window window{range.start, range.end};
        auto got = co_await calendars_.fetch("mac:Calendars on this Mac", window, isEnabled);
        CalendarFetch out;
        out.calendars = got.calendars;
        out.meetings = mergeMeetings({got.meetings});
        co_return out;
    }

private:
    MacCalendars& calendars_;
};

// An iCalendar time in UTC, to the second.
std::string icalUTC(std::chrono::system_clock::time_point t)
{
    // The time is broken down in UTC, which the closing Z states; with local time the event would
    // be off by the zone's offset. The text takes 16 characters and its terminator, well within
    // the 32.
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// The second screen starts where the first ends, at x 3840. The first in the list becomes the
// primary output, which the last part of the first test counts on.
const std::vector<XorgOutput> twoScreens = {{"DUMMY0", 3840, 2160, 0}, {"DUMMY1", 1440, 2560, 3840}};

} // namespace

TEST_F(XorgOverlay, AWindowPerScreenFollowsUnplugReplugAndModeChange)
{
    // True in the parent, where the child has already done the work; the body below runs only in
    // the child, on Xorg.
    if (rerunOnXorgDummy(twoScreens))
        return;
    start();
    ASSERT_EQ(backend->screens().size(), 2u);
    EXPECT_EQ(screenNamed("DUMMY0")->frame, (Rect{0, 0, 3840, 2160}));
    EXPECT_EQ(screenNamed("DUMMY1")->frame, (Rect{3840, 0, 1440, 2560}));

    showMeeting(blueTheme());
    ASSERT_EQ(controller->windows().size(), 2u);
    ASSERT_TRUE(pumpUntil([&] { return allDrawn(); }, 20));
    for (const char* name : {"DUMMY0", "DUMMY1"}) {
        auto w = windowOn(name);
        ASSERT_TRUE(w) << name;
        // frame() is what the program believes and xGeometry what the server has; a window that
        // was moved or resized on one side only fails one of the two.
        EXPECT_EQ(w->frame(), screenNamed(name)->frame) << name;
        EXPECT_EQ(xGeometry(*w), screenNamed(name)->frame) << name << ": the X window covers the screen exactly";
        EXPECT_TRUE(cornersShow(name, backgroundBlue)) << name << " is covered to its corners";
        grab(name, std::string("xorg-two-screens-") + name);
    }

    // Unplugged: the window goes 0.3 s after the screen does.
    auto portrait = windowOn("DUMMY1");
    // The shared pointer taken above keeps the window object alive after the controller drops it,
    // so its mapping can still be asked for.
    ASSERT_TRUE(xrandr({"--output", "DUMMY1", "--off"}));
    ASSERT_TRUE(pumpUntil([&] { return backend->screens().size() == 1; }));
    auto gone = SteadyClock::now();
    EXPECT_TRUE(mapped(*portrait)) << "not at once";
    ASSERT_TRUE(pumpUntil([&] { return !mapped(*portrait); }, 3));
    // The clock starts when the test notices the missing screen, which can be a little after the
    // controller's own wait began. The lower bound is therefore 0.2 and not 0.3; the upper one
    // leaves room for a slow machine.
    EXPECT_GE(secondsSince(gone), 0.2);
    EXPECT_LE(secondsSince(gone), 1.5);
    EXPECT_EQ(controller->windows().size(), 1u);

    // Plugged in again: a new window at full alpha on it.
    ASSERT_TRUE(xrandr({"--output", "DUMMY1", "--mode", modeName(1440, 2560), "--pos", "3840x0"}));
    // The window is looked up on each attempt, because it does not exist until the controller has
    // followed the new screen.
    ASSERT_TRUE(pumpUntil([&] { return windowOn("DUMMY1") && mapped(*windowOn("DUMMY1")); }, 4));
    ASSERT_TRUE(pumpUntil([&] { return windowOn("DUMMY1")->window().framesDrawn() > 0; }, 20));
    auto again = windowOn("DUMMY1");
    // The old window is still held here, so a new one cannot have got its address and the
    // comparison is sound.
    EXPECT_NE(again, portrait);
    EXPECT_EQ(again->alpha(), 1);
    EXPECT_EQ(xOpacity(*again), 1);
    EXPECT_EQ(xGeometry(*again), (Rect{3840, 0, 1440, 2560}));
    EXPECT_TRUE(cornersShow("DUMMY1", backgroundBlue)) << "the replugged screen is covered";
    grab("DUMMY1", "xorg-replugged-DUMMY1");

    // A new mode: the same window, resized to it.
    unsigned long id = xWindow(*again);
    // The rerun only made the mode the screen started with, so this one has to be added before
    // xrandr can switch to it.
    ASSERT_TRUE(addMode("DUMMY1", 1080, 1920));
    ASSERT_TRUE(xrandr({"--output", "DUMMY1", "--mode", modeName(1080, 1920)}));
    ASSERT_TRUE(pumpUntil([&] { return screenNamed("DUMMY1")->frame == Rect{3840, 0, 1080, 1920}; }, 4))
        << "the screen keeps its old mode";
    EXPECT_TRUE(pumpUntil([&] { return xGeometry(*again) == Rect{3840, 0, 1080, 1920}; }, 4))
        << "X geometry " << xGeometry(*again).width << "×" << xGeometry(*again).height;
    // The same object alone would not show that the X window was kept, so its id is compared as
    // well.
    EXPECT_EQ(windowOn("DUMMY1"), again);
    EXPECT_EQ(xWindow(*again), id);
    EXPECT_EQ(again->frame(), (Rect{3840, 0, 1080, 1920}));
    pump(0.5);
    Image resized = grab("DUMMY1", "xorg-mode-change-DUMMY1");
    EXPECT_EQ(resized.pixelWidth(), 1080);
    EXPECT_EQ(resized.pixelHeight(), 1920);
    EXPECT_TRUE(cornersShow("DUMMY1", backgroundBlue)) << "the resized window covers the new mode";

    // "primary": the first screen only; the other shows the bare root.
    controller->hide(false);
    // Stored between hide and show, so that the next show picks its screens by it. TearDown clears
    // it again.
    Settings::standard().set("displays", "primary");
    showMeeting(blueTheme());
    ASSERT_EQ(controller->windows().size(), 1u);
    EXPECT_EQ(controller->windows()[0]->displayID, screenNamed("DUMMY0")->id);
    ASSERT_TRUE(pumpUntil([&] { return allDrawn(); }, 20));
    EXPECT_TRUE(cornersShow("DUMMY0", backgroundBlue));
    grab("DUMMY0", "xorg-primary-DUMMY0");
    EXPECT_FALSE(near(corners(grab("DUMMY1", "xorg-primary-DUMMY1"))[0], backgroundBlue)) << "not covered";
}

TEST_F(XorgOverlay, WithoutACompositorTheCardShowsAtOnceReturnJoinsEscapeCloses)
{
    if (rerunOnXorgDummy({{"DUMMY0", 1920, 1080, 0}}))
        return;
    start();
    ASSERT_FALSE(backend->isCompositing());

    // What lies behind is grabbed before the window maps: a blur theme shows the red root, blurred.
    ASSERT_EQ(runTool("/usr/bin/xsetroot", {"-solid", "#e02020"}), 0);
    pump(0.2);
    OverlayTheme blur = OverlayTheme::named("midnight");
    // The premise of this part: with any other background the colour of the corners would say
    // nothing about the picture behind.
    ASSERT_TRUE(std::holds_alternative<ThemeBackground::Blur>(blur.background.kind));
    blur.vignette = 0;
    showMeeting(blur);
    ASSERT_TRUE(pumpUntil([&] { return allMapped(); }));
    pump(0.6);
    Color behind = corners(grab("DUMMY0", "xorg-blur-behind"))[0];
    // The root's red is 0.88 and its green 0.13. Dimming narrows that gap of 0.75, so only a clear
    // lead of red is asked for and no exact colour.
    EXPECT_GT(behind.red, behind.green + 0.15) << "the root's red, blurred and dimmed: " << describe(behind);
    controller->hide(false);
    ASSERT_EQ(runTool("/usr/bin/xsetroot", {"-solid", "black"}), 0);

    // No fade without a compositor: full alpha from the first frame.
    showMeeting(blueTheme());
    ASSERT_EQ(controller->windows().size(), 1u);
    auto w = controller->windows()[0];
    // Read before the loop runs again, so a fade that had only just begun would show here as less
    // than 1.
    EXPECT_EQ(w->alpha(), 1);
    ASSERT_TRUE(pumpUntil([&] { return mapped(*w) && w->window().framesDrawn() > 0; }, 20));
    EXPECT_EQ(xOpacity(*w), 1) << "opaque from its first frame";
    EXPECT_TRUE(cornersShow("DUMMY0", backgroundBlue)) << "the window shows";
    EXPECT_EQ(w->alpha(), 1);
    // Time for the typed entrance to put the text on the card before the picture is taken.
    pump(1.5);
    Image card = grab("DUMMY0", "xorg-card-no-compositor");
    // Every second pixel each way in the middle of the screen, 600 · 240 = 144000 samples. The
    // background's green is 0x50 / 255 = 0.31, so the blue itself never counts as bright.
    int bright = 0;
    for (int y = 300; y < 780; y += 2)
        for (int x = 360; x < 1560; x += 2)
            bright += card.pixel(x, y).green > 0.8;
    EXPECT_GT(bright, 200) << "the card's light text shows on the blue";

    // Return joins: the browser gets the link and the overlay closes.
    std::string folder = std::filesystem::temp_directory_path() / ("ovra-browser-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string record = folder + "/opened", script = folder + "/browser";
    // Stands in for the browser: it appends its first argument as a line to the record. The
    // temporary stream is closed by the end of the statement, which matters because Linux refuses
    // to run a file that is still open for writing.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Set before the key is sent, as the opener started by the join inherits it from this process.
    setenv("BROWSER", script.c_str(), 1);
    // Reads the whole record on each call. Until the script has run there is no such file and the
    // result is empty, which is what the wait below tests.
    auto opened = [&] {
        std::ifstream in(record);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    ASSERT_EQ(runTool("/usr/bin/xdotool", {"key", "Return"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return !opened().empty(); }, 10)) << "xdg-open never ran the browser";
    // The whole record is compared, so a second line from a repeated join would fail here.
    EXPECT_EQ(opened(), joinLink + "\n");
    EXPECT_TRUE(pumpUntil([&] { return !mapped(*w); }, 2));
    EXPECT_TRUE(controller->windows().empty());

    // Escape closes, and opens nothing.
    showMeeting(blueTheme());
    auto second = controller->windows()[0];
    ASSERT_TRUE(pumpUntil([&] { return mapped(*second); }));
    pump(0.3);
    ASSERT_EQ(runTool("/usr/bin/xdotool", {"key", "Escape"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return !mapped(*second); }, 3));
    EXPECT_TRUE(controller->windows().empty());
    // A browser started by mistake needs a moment to write its line; the record must still hold
    // only the one from Return.
    pump(0.3);
    EXPECT_EQ(opened(), joinLink + "\n");
    unsetenv("BROWSER");
    std::filesystem::remove_all(folder);
}

TEST_F(XorgOverlay, AMeetingInALocalCalendarShowsThroughTheScheduler)
{
    if (rerunOnXorgDummy({{"DUMMY0", 1600, 900, 0}}))
        return;
    start();
    // A vdir calendar as another program writes it: a folder per calendar, a file per event.
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("ovra-vdir-" + std::to_string(getpid()));
    // The process id in the name keeps runs at the same time out of each other's folders.
    std::filesystem::create_directories(root / "personal");
    std::ofstream(root / "personal" / "displayname") << "Personal";
    // The event starts 3 seconds from here, which lets it fall due well within the 20 seconds
    // waited for below.
    auto now = std::chrono::system_clock::now();
    std::ofstream(root / "personal" / "review.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another Program//EN\r\nBEGIN:VEVENT\r\n"
           "UID:review@example.com\r\nSUMMARY:Quarterly review\r\nDTSTART:" << icalUTC(now + std::chrono::seconds(3))
        << "\r\nDTEND:" << icalUTC(now + std::chrono::minutes(30)) << "\r\nLOCATION:" << joinLink
        << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

    // The source refers to the calendars, and the scheduler is given the source and the settings,
    // so they are declared in this order and destroyed in the reverse one.
    MacCalendars calendars(root.string(), {});
    LocalSource source(calendars);
    // A settings domain of its own, cleared before and after, keeps what the scheduler stores
    // apart from the settings the overlay reads.
    Settings settings("overlay-scheduler-test");
    settings.removePersistentDomain();
    Scheduler scheduler(source, settings);
    // Set before start(), so that a meeting which is due at once already finds its handler.
    scheduler.onDue = [&](const Meeting& m) {
        controller->show(OverlayContent::meeting(m), blueTheme());
        return true;
    };
    scheduler.start();
    ASSERT_TRUE(pumpUntil([&] { return !controller->windows().empty(); }, 20)) << "the meeting never became due";
    ASSERT_TRUE(controller->meeting());
    EXPECT_EQ(controller->meeting()->title, "Quarterly review");
    // The file carries the link only as its LOCATION, so this shows that the join link was found
    // there on the way through the scheduler.
    EXPECT_EQ(controller->meeting()->joinURL, joinLink);
    ASSERT_TRUE(pumpUntil([&] { return allDrawn(); }, 20));
    EXPECT_TRUE(cornersShow("DUMMY0", backgroundBlue));
    pump(1.5);
    Image card = grab("DUMMY0", "xorg-scheduler-meeting");
    int bright = 0;
    for (int y = 250; y < 650; y += 2)
        for (int x = 300; x < 1300; x += 2)
            bright += card.pixel(x, y).green > 0.8;
    EXPECT_GT(bright, 200) << "the card shows";
    // Taken away before the overlay is hidden, so that the scheduler cannot bring it back while
    // the test ends.
    scheduler.onDue = nullptr;
    controller->hide(false);
    settings.removePersistentDomain();
    std::filesystem::remove_all(root);
}

TEST_F(XorgOverlay, UnderACompositorTheFadeBlendsWithWhatIsBehind)
{
    if (rerunOnXorgDummy({{"DUMMY0", 1920, 1080, 0}}))
        return;
    start();
    // One manager at a time, since a screen's compositing selection has a single owner. Each round
    // starts its own and ends it before the next.
    for (const CompositingManager& m : compositingManagers()) {
        SCOPED_TRACE(m.name);
        auto started = startCompositingManager(m);
        ChildProcess& manager = *started;
        ASSERT_TRUE(pumpUntil([&] { return backend->isCompositing(); }, 10)) << m.name << " did not take the selection";
        pump(0.5);

        showMeeting(blueTheme());
        auto w = controller->windows()[0];
        // No loop has run since the show, so this is the fade's start. Without a compositor the
        // same moment has alpha 1.
        EXPECT_LT(w->alpha(), 1) << "fading in";
        // The fade ends at full alpha (on a loaded machine its frames may be few, so each alpha
        // it passes through is checked below, held, against the picture behind).
        ASSERT_TRUE(pumpUntil([&] { return w->alpha() == 1; }, 5)) << "the fade never ends";
        // What the manager shows behind the window (its own grey where the root has no picture):
        // the screen at alpha 0, once it holds still.
        w->setAlpha(0);
        Color behind = rootPixel(8, 8);
        // Two readings 0.2 s apart have to agree, and neither may be near the window's blue: an
        // old frame still on the screen would hold still as well and be taken for the picture
        // behind.
        ASSERT_TRUE(pumpUntil([&] {
            Color before = rootPixel(8, 8);
            pump(0.2);
            behind = rootPixel(8, 8);
            return near(before, behind, 0.005) && !near(behind, backgroundBlue, 0.2);
        }, 5)) << "the screen shows " << describe(behind) << " at alpha 0";
        for (double alpha : {0.25, 0.5, 0.75}) {
            w->setAlpha(alpha);
            // A straight blend for each channel. Over black at alpha 0.5 the blue is 0.627 · 0.5 =
            // 0.314. A step of 0.25 in alpha then changes it by 0.157, far more than the tolerance
            // of 0.03, so a wrong alpha cannot pass.
            Color expected{behind.red + alpha * (backgroundBlue.red - behind.red),
                           behind.green + alpha * (backgroundBlue.green - behind.green),
                           behind.blue + alpha * (backgroundBlue.blue - behind.blue), 1};
            EXPECT_TRUE(pumpUntil([&] { return near(rootPixel(8, 8), expected, 0.03); }, 3))
                << "at alpha " << alpha << " the screen shows " << describe(rootPixel(8, 8)) << ", not "
                << describe(expected) << " (behind " << describe(behind) << ")";
        }
        w->setAlpha(1);
        EXPECT_TRUE(cornersShow("DUMMY0", backgroundBlue, 3)) << "opaque again";
        grab("DUMMY0", "xorg-faded-in-" + m.name);
        controller->hide(false);
        manager.kill(15);
        manager.wait();
        // Waits until the backend has noticed, or the next round would take the old manager's
        // state for its own manager having started.
        ASSERT_TRUE(pumpUntil([&] { return !backend->isCompositing(); }, 5));
    }
}
