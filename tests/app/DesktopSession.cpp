/*
 * Sets up a throwaway X desktop for tests and asks questions about it. The constructor fills in
 * state in a fixed order: the temporary home, then the Xvfb display, then the session bus, then
 * the keyring, then an Xlib connection. Programs are started through spawn, which takes its base
 * variables from environment(), so a child sees only what has been filled in by then. Window and
 * pixel queries go over the session's own connection, while the accessible elements come from a
 * Python script run inside the desktop. The free functions let a test wait for a condition and
 * drop calendar events into a folder.
 */
#include "DesktopSession.h"

#include "support/Xvfb.h"

#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ovra::test {

using namespace std::chrono_literals;

namespace {

// Gives whole seconds in UTC, so 5 March 2024 at 14:07:09 UTC becomes 20240305T140709Z.
std::string icalUTC(std::chrono::system_clock::time_point t)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Windows come and go between a listing and a question about one: such errors are answers, not
// reasons to end the test process (Xlib's default handler exits).
int ignoreErrors(Display*, XErrorEvent*) { return 0; }
// Xlib has one error handler for the whole process, so the constructor keeps the one it replaces
// here for the destructor to put back.
XErrorHandler previousHandler = nullptr;

} // namespace

DesktopSession::DesktopSession(const std::string& screen)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ovra-desktop-XXXXXX").string();
    // mkdtemp replaces the X's in place, which is why the pattern is a mutable string.
    home_ = ::mkdtemp(pattern.data());
    for (const char* sub : {"config", "data", "cache", "runtime"}) {
        std::filesystem::create_directories(home_ + "/" + sub);
        std::filesystem::permissions(home_ + "/" + sub, std::filesystem::perms::owner_all);
    }

    xvfb_ = std::make_unique<testing::Xvfb>(testing::Xvfb::Options{.screen = screen, .timeLimit = 10min});
    if (!xvfb_->started())
        throw std::runtime_error("Xvfb did not start");
    // Must be set before environment() is called below, or the bus and its services would get an
    // empty DISPLAY.
    display_ = xvfb_->display();

    ChildProcess::Options bus;
    bus.executable = "/usr/bin/dbus-daemon";
    // With --nofork the daemon stays the process that busDaemon_ holds, and the address goes to
    // standard output, where readLine picks it up.
    bus.arguments = {"--session", "--nofork", "--print-address=1"};
    bus.pipeOutput = true;
    bus.timeLimit = 10min;
    // Services the bus starts (the keyring, the panel's settings store) live in this desktop too.
    bus.environment = environment();
    // bus_ is still empty here, so the entry is dropped rather than passing on an empty address.
    bus.environment.erase("DBUS_SESSION_BUS_ADDRESS");
    busDaemon_ = std::make_unique<ChildProcess>(bus);
    bus_ = busDaemon_->readLine().value_or("");
    if (bus_.empty())
        throw std::runtime_error("no session bus");
    // A first desktop start has an unlocked login keyring; without one the Secret Service prompts.
    run("/bin/sh", {"-c", "printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1;"
                          " gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1"});

    x_ = XOpenDisplay(display_.c_str());
    if (!x_)
        throw std::runtime_error("can't open " + display_);
    previousHandler = XSetErrorHandler(ignoreErrors);
}

DesktopSession::~DesktopSession()
{
    // The connection closes while the server still runs, because Xlib ends the process when a
    // server disappears under an open connection. The old handler returns only after that, so
    // errors reported during closing are still ignored.
    if (x_) {
        XCloseDisplay(x_);
        XSetErrorHandler(previousHandler);
    }
    busDaemon_.reset();
    xvfb_.reset();
    std::error_code ignored;  // the keyring daemon may still be clearing its folder
    std::filesystem::remove_all(home_, ignored);
}

// Built afresh on each call from the current display_ and bus_. Names given as std::nullopt have
// no value here, but a caller can supply one through spawn's extra.
Environment DesktopSession::environment() const
{
    return {
        {"DISPLAY", display_},
        {"DBUS_SESSION_BUS_ADDRESS", bus_},
        {"HOME", home_},
        {"XDG_CONFIG_HOME", home_ + "/config"},
        {"XDG_DATA_HOME", home_ + "/data"},
        {"XDG_CACHE_HOME", home_ + "/cache"},
        {"XDG_RUNTIME_DIR", home_ + "/runtime"},
        {"CFFIXED_USER_HOME", std::nullopt},
        {"QT_QPA_PLATFORM", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"XDG_CURRENT_DESKTOP", std::nullopt},
        {"DESKTOP_SESSION", std::nullopt},
    };
}

// sh takes the first word after the script as $0 and the rest as $@, so an argument such as "a b"
// arrives whole. exec puts the program in the shell's place, making the returned child the program
// itself. Output is appended, so the log spans several starts.
std::unique_ptr<ChildProcess> DesktopSession::startOvra(const std::vector<std::string>& arguments,
                                                        const Environment& extra) const
{
    // Its output goes to a file, so a chatty run never fills a pipe nobody reads.
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >>'" + logPath() + "' 2>&1", OVRA_EXECUTABLE};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return spawn("/bin/sh", shell, extra);
}

std::string DesktopSession::logPath() const { return home_ + "/ovra.log"; }

// Returns what has been written so far, or an empty string if there is no log yet.
std::string DesktopSession::log() const
{
    std::ifstream in(logPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<ChildProcess> DesktopSession::spawn(const std::string& executable,
                                                    const std::vector<std::string>& arguments,
                                                    const Environment& extra) const
{
    ChildProcess::Options options;
    options.executable = executable;
    options.arguments = arguments;
    options.environment = environment();
    // Applied last, so extra wins over the desktop's own values.
    for (auto& [name, value] : extra)
        options.environment[name] = value;
    options.pipeOutput = true;
    options.errorToOutput = true;
    options.timeLimit = 5min;
    return std::make_unique<ChildProcess>(options);
}

int DesktopSession::run(const std::string& executable, const std::vector<std::string>& arguments,
                        const Environment& extra, std::string* output) const
{
    auto child = spawn(executable, arguments, extra);
    // Read before waiting: a child blocked on a full pipe would never exit.
    std::string text = child->readAllOutput();
    if (output)
        *output = text;
    return child->wait();
}

nlohmann::json DesktopSession::settings() const
{
    std::ifstream in(home_ + "/config/ovra/com.quillmore.ovra.json");
    std::stringstream text;
    text << in.rdbuf();
    // The false turns off exceptions, so a missing, empty or half-written file gives an empty
    // object.
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

std::string DesktopSession::calendarsFolder() const { return home_ + "/data/calendars"; }

QImage DesktopSession::grab() const
{
    ::Window root = DefaultRootWindow(x_);
    XWindowAttributes attributes{};
    XGetWindowAttributes(x_, root, &attributes);
    XImage* image = XGetImage(x_, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return {};
    // This QImage only borrows the XImage's pixels, so the deep copy has to be made before
    // XDestroyImage frees them. Format_RGB32 expects four bytes a pixel.
    QImage copy(reinterpret_cast<const uchar*>(image->data), image->width, image->height, image->bytes_per_line,
                QImage::Format_RGB32);
    QImage out = copy.copy();
    XDestroyImage(image);
    return out;
}

// A compositing manager announces itself by owning this selection; the S0 stands for screen 0.
bool DesktopSession::composited() const
{
    return XGetSelectionOwner(x_, XInternAtom(x_, "_NET_WM_CM_S0", False)) != None;
}

// Counts visible direct children of the root at least as large as the screen, wherever they are
// placed. On a 1920x1080 screen a 1920x1050 window doesn't count. A window that closes during the
// loop fails its attribute query and is skipped.
int DesktopSession::coveringWindows() const
{
    ::Window root = DefaultRootWindow(x_), parent = 0, *children = nullptr;
    unsigned count = 0;
    XWindowAttributes screen{};
    XGetWindowAttributes(x_, root, &screen);
    if (!XQueryTree(x_, root, &root, &parent, &children, &count))
        return 0;
    int covering = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(x_, children[i], &a) && a.map_state == IsViewable && a.width >= screen.width &&
            a.height >= screen.height)
            ++covering;
    }
    if (children)
        XFree(children);
    return covering;
}

// The condition is tested before the clock, so even a zero limit gets one try, and one that comes
// true during the last sleep still counts. A slow done() can overrun the limit.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

void writeEvent(const std::string& folder, const std::string& uid, const std::string& title,
                std::chrono::system_clock::time_point start, const std::string& link)
{
    std::filesystem::create_directories(folder);
    // Written beside and renamed, as calendar programs do, so the watcher never reads half a file.
    std::string path = folder + "/" + uid + ".ics", partial = folder + "/." + uid + ".ics.part";
    // The temporary stream closes at the end of this statement, so the text is fully written
    // before the rename. An existing event with the same uid is replaced. Events last 30 minutes.
    std::ofstream(partial) << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another Program//EN\r\nBEGIN:VEVENT\r\n"
                              "UID:" << uid << "\r\nSUMMARY:" << title << "\r\nDTSTART:" << icalUTC(start)
                           << "\r\nDTEND:" << icalUTC(start + std::chrono::minutes(30)) << "\r\nLOCATION:" << link
                           << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    std::filesystem::rename(partial, path);
}

namespace {

// Every element of the application's windows, one a line: "role|name|x|y|width|height".
constexpr const char* listElements = R"(
import pyatspi
def walk(a, depth):
    if depth > 60:
        return
    try:
        e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        name = (a.name or "").replace("\n", " ").replace("|", "/")
        print("%s|%s|%d|%d|%d|%d" % (a.getRoleName(), name, e.x, e.y, e.width, e.height))
    except Exception:
        pass
    for c in a:
        if c:
            walk(c, depth + 1)
for app in pyatspi.Registry.getDesktop(0):
    if app and app.name == "Ovra":
        for w in app:
            if w:
                walk(w, 0)
)";

} // namespace

// The script strips bars and newlines from names, so a good line splits into six fields:
// "panel||0|0|800|600" gives an unnamed 800x600 element. Python's errors share the same output;
// lines that don't fit are skipped, and the raw listing still shows them when the result is empty.
std::vector<AccessibleElement> DesktopSession::accessibleElements(std::string* listing) const
{
    std::string out;
    run("/usr/bin/python3", {"-c", listElements}, {}, &out);
    std::vector<AccessibleElement> all;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');)
            fields.push_back(field);
        if (fields.size() != 6)
            continue;
        try {
            all.push_back({fields[0], fields[1], std::stoi(fields[2]), std::stoi(fields[3]), std::stoi(fields[4]),
                           std::stoi(fields[5])});
        } catch (const std::exception&) {
        }
    }
    if (listing)
        *listing = std::move(out);
    return all;
}

} // namespace ovra::test
