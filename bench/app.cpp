// The running application: the second Alt press to the menu toggle, a due meeting to its first
// frame on the screen, and the real executable at rest (CPU, wake-ups over all threads, memory 60 s
// after start). Each next to the reference, a plain opaque 1920×1080 QPainter drawImage blit timed
// in the same run. The first two run in this process on a private Xvfb; the last starts the
// executable on a private desktop (Xvfb, bus, unlocked keyring, fresh home) with setup done and a
// local calendar. OVRA_BENCH_IDLE_SECONDS shortens the 300 s rest.
#include "../tests/app/DesktopSession.h"

#include "app/DoubleTapHotkey.h"
#include "calendar/Meeting.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayProviders.h"
#include "platform/ChildProcess.h"
#include "platform/Folders.h"
#include "platform/OvraClock.h"
#include "platform/QtMainLoop.h"
#include "platform/Settings.h"
#include "themes/OverlayTheme.h"
#include "ui/WindowBackend.h"

#include "BlitReference.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace ovra;
using bench::Clock;
using bench::msSince;
using namespace std::chrono_literals;

namespace {

// One Xvfb for the in-process benchmarks, made before the Qt application so Qt runs on it, and a
// home of their own.
struct PrivateDisplay {
    PrivateDisplay()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ovra-bench-app-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        ChildProcess::Options server;
        server.executable = "/usr/bin/Xvfb";
        server.arguments = {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
        server.pipeOutput = true;
        xvfb = std::make_unique<ChildProcess>(server);
        name = ":" + xvfb->readLine().value_or("");
        ::setenv("DISPLAY", name.c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        x = XOpenDisplay(name.c_str());
        // A red root, so the overlay's first frame shows as a change of the screen's middle.
        if (x) {
            XSetWindowBackground(x, DefaultRootWindow(x), 0xe02020);
            XClearWindow(x, DefaultRootWindow(x));
            XSync(x, False);
        }
    }
    ~PrivateDisplay()
    {
        if (x)
            XCloseDisplay(x);
        xvfb->kill(SIGTERM);
        xvfb->wait();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    unsigned long pixel(int px, int py) const
    {
        XImage* image = XGetImage(x, DefaultRootWindow(x), px, py, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    }
    std::string home, name;
    std::unique_ptr<ChildProcess> xvfb;
    Display* x = nullptr;
};

PrivateDisplay& display()
{
    static PrivateDisplay d;
    return d;
}

QGuiApplication& xApp()
{
    display();
    return bench::app(true);
}

void pumpFor(std::chrono::milliseconds span)
{
    auto end = Clock::now() + span;
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
}

// The second press of a double Alt tap, sent through XTest, to the hotkey's trigger: the raw event's
// way through the server, its reading on the main loop and the tap machine.
void SecondAltPressToToggle(benchmark::State& state)
{
    xApp();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    folders::ensure(folders::config());
    Settings settings("bench-app-keys");
    DoubleTapHotkey hotkey(settings);
    bool triggered = false;
    Clock::time_point at;
    hotkey.onTrigger = [&] {
        at = Clock::now();
        triggered = true;
    };
    hotkey.start(loop);
    Display* x = display().x;
    KeyCode alt = XKeysymToKeycode(x, XK_Alt_L);
    auto key = [&](bool down) {
        XTestFakeKeyEvent(x, alt, down, CurrentTime);
        XFlush(x);
    };
    std::vector<double> times;
    for (auto _ : state) {
        triggered = false;
        key(true);
        pumpFor(40ms);
        key(false);
        pumpFor(60ms);
        auto t0 = Clock::now();
        key(true);
        while (!triggered && Clock::now() - t0 < 2s)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        double ms = triggered ? std::chrono::duration<double, std::milli>(at - t0).count() : 2000;
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
        key(false);
        pumpFor(600ms);  // longer than the gap, so the next pair starts afresh
    }
    settings.removePersistentDomain();
    MainLoop::setMain(nullptr);
    bench::report(state, times);
}
BENCHMARK(SecondAltPressToToggle)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

Meeting dueMeeting()
{
    Meeting m;
    m.id = "bench";
    m.title = "Design review";
    m.start = OvraClock::now() + 1min;
    m.end = m.start + 30min;
    m.calendarName = "Work";
    m.calendarID = "work";
    m.triggersOverlay = true;
    return m;
}

// A meeting falls due: the controller shows it, to the first frame of the overlay on the screen
// (the screen's middle no longer shows the root).
void DueToFirstFrameOnEveryScreen(benchmark::State& state)
{
    xApp();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    folders::ensure(folders::config());
    Settings::standard().removePersistentDomain();
    auto backend = makeX11WindowBackend();
    OverlayHooks hooks;
    OverlayController::Services services;
    services.backend = backend.get();
    services.hooks = &hooks;
    services.providers = &OverlayProviders::stills();
    auto controller = std::make_unique<OverlayController>(services);
    pumpFor(200ms);
    auto screens = backend->screens();
    unsigned long root = display().pixel(960, 540);
    std::vector<double> times;
    for (auto _ : state) {
        auto t0 = Clock::now();
        controller->show(OverlayContent::meeting(dueMeeting()));
        bool shown = false;
        while (!shown && Clock::now() - t0 < 5s) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            shown = std::all_of(screens.begin(), screens.end(), [&](const ovra::Screen& s) {
                return display().pixel(int(s.frame.x + s.frame.width / 2), int(s.frame.y + s.frame.height / 2)) != root;
            });
        }
        double ms = msSince(t0);
        state.SetIterationTime(ms / 1000);
        times.push_back(shown ? ms : 5000);
        controller->hide(false, 0, true);
        pumpFor(300ms);
    }
    controller.reset();
    backend.reset();
    MainLoop::setMain(nullptr);
    bench::report(state, times);
}
BENCHMARK(DueToFirstFrameOnEveryScreen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// CPU time the scheduler ran a thread for, in seconds (schedstat counts nanoseconds; the tick-based
// user and system times of /proc/.../stat overcount a process that wakes briefly).
double threadCpuSeconds(const std::filesystem::path& task)
{
    std::ifstream in(task / "schedstat");
    double ns = 0;
    in >> ns;
    return ns / 1e9;
}

// Of one thread (`thread`), or summed over every thread of the process.
double cpuSeconds(int pid, const std::string& thread = {})
{
    std::filesystem::path base = "/proc/" + std::to_string(pid) + "/task";
    if (!thread.empty())
        return threadCpuSeconds(base / thread);
    double total = 0;
    std::error_code ignored;
    for (auto& task : std::filesystem::directory_iterator(base, ignored))
        total += threadCpuSeconds(task.path());
    return total;
}

// Context switches of all its threads: each one is the thread waking up (or being put aside).
long wakeUps(int pid)
{
    long total = 0;
    std::error_code ignored;
    for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// Context switches and CPU ticks per thread, by thread name (threads of one name summed).
std::map<std::string, std::pair<long, double>> wakeUpsByThread(int pid)
{
    std::map<std::string, std::pair<long, double>> out;
    std::error_code ignored;
    for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream in(task.path() / "status");
        std::string line, name;
        long count = 0;
        while (std::getline(in, line)) {
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                count += std::stol(line.substr(line.find(':') + 1));
        }
        std::string tid = task.path().filename().string();
        double cpu = cpuSeconds(pid, tid);
        out[name].first += count;
        out[name].second += cpu;
    }
    return out;
}

double rssMB(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

// Where the resident memory is, in MB: anonymous mappings (the heap among them) and mapped files
// (the GPU driver's libraries among them).
struct RssSplit {
    double anonymous = 0, heap = 0, files = 0, gpuDriver = 0;
};

RssSplit rssSplit(int pid)
{
    RssSplit out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, name;
    while (std::getline(in, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields >> std::ws, name);
            continue;
        }
        if (line.rfind("Rss:", 0) != 0)
            continue;
        double mb = std::stod(line.substr(4)) / 1024;
        if (name.empty() || name[0] == '[') {
            out.anonymous += mb;
            if (name == "[heap]")
                out.heap += mb;
        } else {
            out.files += mb;
            if (name.find("libLLVM") != std::string::npos || name.find("/dri/") != std::string::npos)
                out.gpuDriver += mb;
        }
    }
    return out;
}

// The executable with nothing on screen: 60 s after its start its memory, then its CPU and
// wake-ups over the rest.
void IdleExecutable(benchmark::State& state)
{
    double restSeconds = 300;
    if (const char* s = std::getenv("OVRA_BENCH_IDLE_SECONDS"))
        restSeconds = std::max(10.0, std::atof(s));
    double blit = bench::blitMilliseconds();
    for (auto _ : state) {
        test::DesktopSession desktop;
        std::filesystem::create_directories(desktop.home() + "/config/ovra");
        std::ofstream(desktop.home() + "/config/ovra/com.quillmore.ovra.json") << R"({"onboardingDone": true})";
        std::string work = desktop.calendarsFolder() + "/work";
        test::writeEvent(work, "later", "Later today", std::chrono::system_clock::now() + 3h,
                         "https://meet.google.com/abc-defg-hij");
        // Started as the desktop starts it, with a time limit past the rest.
        ChildProcess::Options options;
        options.executable = "/bin/sh";
        options.arguments = {"-c", "exec \"$0\" >>'" + desktop.logPath() + "' 2>&1", OVRA_EXECUTABLE};
        options.environment = desktop.environment();
        options.timeLimit = std::chrono::milliseconds(long((restSeconds + 180) * 1000));
        auto app = std::make_unique<ChildProcess>(options);
        int pid = app->pid();
        std::this_thread::sleep_for(60s);
        double rss = rssMB(pid);
        RssSplit split = rssSplit(pid);
        double cpu0 = cpuSeconds(pid);
        long wake0 = wakeUps(pid);
        auto byThread0 = wakeUpsByThread(pid);
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(restSeconds));
        double span = msSince(t0) / 1000;
        double cpu = cpuSeconds(pid) - cpu0;
        long wakes = wakeUps(pid) - wake0;
        // Where the wake-ups come from, for the figures' reader.
        for (auto& [name, count] : wakeUpsByThread(pid))
            std::fprintf(stderr, "  thread %-20s %8.1f wake-ups/min %8.3f ms CPU/s\n", name.c_str(),
                         double(count.first - byThread0[name].first) * 60 / span,
                         1000 * (count.second - byThread0[name].second) / span);
        state.SetIterationTime(span);
        state.counters["rss_mb_at_60s"] = rss;
        state.counters["rss_anonymous_mb"] = split.anonymous;
        state.counters["rss_heap_mb"] = split.heap;
        state.counters["rss_files_mb"] = split.files;
        state.counters["rss_gpu_driver_mb"] = split.gpuDriver;
        state.counters["cpu_percent"] = 100 * cpu / span;
        state.counters["wakeups_per_min"] = double(wakes) * 60 / span;
        state.counters["cpu_ms_per_s"] = 1000 * cpu / span;
        state.counters["blit_ms"] = blit;
        state.counters["cpu_ms_per_s_x_blit"] = 1000 * cpu / span / blit;
        state.counters["covering_windows"] = desktop.coveringWindows();
        app->kill(SIGTERM);
        app->wait();
    }
}
BENCHMARK(IdleExecutable)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
