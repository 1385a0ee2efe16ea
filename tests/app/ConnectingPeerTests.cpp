// Connecting the assistant to the real executable on a private Xvfb (own bus, unlocked keyring,
// fresh home), against the loopback stand-in of the web service (tests/peers): an `ovra://pair`
// link opened on the desktop asks in the application's own alert, answered with xdotool where an
// assistive tool finds its buttons; a code typed into the settings' connector section pairs the
// same way; and the setup command copied from the settings, read back from the real clipboard and
// run by bash, from an install under a folder whose name is shell syntax.
#include "DesktopSession.h"

#include "platform/Base64.h"
#include "platform/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Looks for one file that the peers' npm install leaves behind, so a partial install without the
// SDK counts as not installed. SetUp skips the tests when this is false.
bool peersInstalled()
{
    return std::filesystem::exists(std::string(OVRA_PEERS_DIR) + "/node_modules/@modelcontextprotocol/sdk/package.json");
}

// Returns an empty string for a file that doesn't exist yet, because a stream that failed to open
// gives nothing to copy. Tests that poll a file another process is still writing depend on that.
std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The web service's stand-in; its control side is asked with curl.
class StandIn {
public:
    StandIn()
    {
        ChildProcess::Options options;
        options.executable = "/usr/bin/env";
        options.arguments = {"node", std::string(OVRA_PEERS_DIR) + "/library-service.mjs", "--hold", "5"};
        options.pipeInput = true;
        options.pipeOutput = true;
        options.timeLimit = 10min;
        child_ = std::make_unique<ChildProcess>(options);
        // The two last arguments make the parser return a discarded value instead of throwing on
        // text that isn't JSON. A missing line becomes "{}", an object without the keys, so both
        // ports fall back to 0.
        json ports = json::parse(child_->readLine().value_or("{}"), nullptr, false);
        if (ports.is_object()) {
            service = ports.value("service", 0);
            control_ = ports.value("control", 0);
        }
    }
    // Runs curl once and waits for it, so a change made by one call is in place when the next is
    // sent. A null body sends no data. Output that can't be parsed, such as nothing at all from a
    // refused connection, comes back as a discarded value, which is neither an object nor an
    // array.
    json call(const std::string& method, const std::string& path, const json& body = nullptr) const
    {
        std::vector<std::string> arguments = {"-s", "-X", method, "http://127.0.0.1:" + std::to_string(control_) + path};
        if (!body.is_null())
            arguments.insert(arguments.end(), {"--data-binary", body.dump()});
        ChildProcess::Options options;
        options.executable = "/usr/bin/curl";
        options.arguments = arguments;
        options.pipeOutput = true;
        options.timeLimit = 30s;
        ChildProcess curl(options);
        std::string output = curl.readAllOutput();
        curl.wait();
        return json::parse(output, nullptr, false);
    }
    // Falls back to an empty array, so callers can take its size and index it without a check.
    // Tests note the size before an action and later look at the entries from that position on,
    // which relies on the log growing at its end.
    json log() const
    {
        json entries = call("GET", "/log");
        return entries.is_array() ? entries : json::array();
    }
    // An answer without a state gives "", which equals none of the states the tests wait for, so
    // their polling simply goes on.
    std::string pairingState(const std::string& id) const { return call("GET", "/pair?id=" + id).value("state", ""); }

    int service = 0;

private:
    std::unique_ptr<ChildProcess> child_;
    int control_ = 0;
};

using Element = AccessibleElement;

// A desktop with an accessibility bus, a local calendar and the stand-in as the web service; the
// application's log shown when a test has failed.
class ConnectingDesktop {
public:
    // Prepares everything the application reads at its start, then waits for the accessibility
    // bus; the application itself is started later by start(), so a test can first register a link
    // handler or install a build. The service must already have its port, because the port is
    // written into the settings here.
    explicit ConnectingDesktop(const StandIn& service)
    {
        std::filesystem::create_directories(desktop.home() + "/config/ovra");
        json settings = {{"onboardingDone", true}, {"cloudBase", "http://127.0.0.1:" + std::to_string(service.service)}};
        std::ofstream(desktop.home() + "/config/ovra/com.quillmore.ovra.json") << settings.dump();
        std::filesystem::create_directories(desktop.calendarsFolder() + "/work");
        std::ofstream(desktop.calendarsFolder() + "/work/displayname") << "Work";
        accessibility_ = desktop.spawn("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"},
                                       {{"DISPLAY", std::nullopt}});
        // Spawning the launcher doesn't mean that the bus answers yet. dbus-send exits with 0 once
        // the bus gives its address, so its exit status is polled for up to ten seconds.
        bool ready = waitUntil(
            [&] {
                return desktop.run("/usr/bin/dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus",
                                                          "/org/a11y/bus", "org.a11y.Bus.GetAddress"}) == 0;
            },
            10s);
        // googletest's ASSERT macros return from the function and can't be used in a constructor,
        // so a failed start is thrown and ends SetUp.
        if (!ready)
            throw std::runtime_error("the accessibility bus did not start");
    }
    // The body runs before the members are destroyed, so the application is asked to end, and
    // given up to 20 seconds, while its display and buses are still there. The application is null
    // when a test stopped before start().
    ~ConnectingDesktop()
    {
        if (::testing::Test::HasFailure())
            std::cout << desktop.log();
        if (app) {
            app->kill(SIGTERM);
            app->waitFor(20s);
        }
    }

    // The executable at `executable` (the build's own by default), its output in the desktop's log.
    void start(const std::string& executable = OVRA_EXECUTABLE)
    {
        // The search for the start line begins at the log's present end, so a line left by an
        // earlier start can't be taken for this one.
        size_t before = desktop.log().size();
        // The path goes in as the shell's $0 instead of being written into the script, so quotes
        // and $(...) in it stay plain text; the install test starts a build from just such a
        // folder. With exec the application takes over the shell's process, so the SIGTERM sent by
        // the destructor reaches the application and not a shell around it.
        std::vector<std::string> shell = {"-c", "exec \"$0\" >>'" + desktop.logPath() + "' 2>&1", executable};
        // Qt normally builds its accessibility tree when an assistive tool is present; this
        // variable makes it do so regardless, and without the tree find() would have nothing to
        // search.
        app = desktop.spawn("/bin/sh", shell, {{"OVRA_LOG", "info"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
        // A failed assertion here leaves just this function, so callers wrap start() in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(waitUntil([&] { return desktop.log().find("Ovra is running", before) != std::string::npos; }, 60s));
    }

    // Lists the desktop afresh on each call, so an Element is a snapshot whose position goes stale
    // when something scrolls or moves. What the lister said is kept for listing().
    std::vector<Element> elements() const { return desktop.accessibleElements(&lastListing_); }
    // The role and name must match exactly, and the first match wins. Elements without a width or
    // height are passed over, since they have no middle to click.
    std::optional<Element> find(const std::string& role, const std::string& name) const
    {
        for (const Element& e : elements())
            if (e.role == role && e.name == name && e.width > 0 && e.height > 0)
                return e;
        return std::nullopt;
    }
    // The element once it shows, within the screen.
    std::optional<Element> shown(const std::string& role, const std::string& name, std::chrono::milliseconds limit = 20s) const
    {
        std::optional<Element> found;
        waitUntil(
            [&] {
                found = find(role, name);
                // The whole height must fit: an element 34 high at y 1060 would end at 1094, below
                // the screen's 1080, and the wait goes on.
                return found && found->y >= 0 && found->y + found->height <= screenHeight;
            },
            limit);
        return found;
    }
    bool clickAt(int x, int y) const
    {
        // Moving and pressing are one xdotool command, so the press follows at once at the new
        // place. The coordinates are the screen's, as the elements report them.
        return desktop.run("/usr/bin/xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "1"}) == 0;
    }
    // Aims at the middle in whole pixels: an element at x 100 with width 34 is clicked at x 117.
    bool click(const Element& e) const { return clickAt(e.x + e.width / 2, e.y + e.height / 2); }
    // Hands the whole argument list to xdotool, so it serves for key presses and typed text and
    // also for the mouse wheel in scrolledTo().
    bool keys(const std::vector<std::string>& arguments) const { return desktop.run("/usr/bin/xdotool", arguments) == 0; }
    // The elements, or what the lister said when it found none.
    std::string listing() const
    {
        std::string all;
        if (elements().empty())
            return "no elements; the lister said: " + lastListing_;
        for (const Element& e : elements())
            all += e.role + " «" + e.name + "» " + std::to_string(e.x) + "," + std::to_string(e.y) + "\n";
        return all;
    }
    // The keyring's library token, or "" when there is none.
    std::string storedToken() const
    {
        // The tool's exit status is left unread: when there is no such entry the string stays
        // empty, and that is the answer callers test for.
        std::string stored;
        desktop.run("/usr/bin/secret-tool", {"lookup", "service", "com.quillmore.ovra.cloud", "account", "library"}, {},
                    &stored);
        // Line ends are cut off so that the token compares equal to the one taken from a call's
        // Authorization header.
        while (!stored.empty() && stored.back() == '\n')
            stored.pop_back();
        return stored;
    }

    // The menu, opened with a double Alt tap.
    void openMenu() const { ASSERT_TRUE(keys({"key", "--delay", "120", "alt", "alt"})); }
    // The menu's compass turned to a page: Settings is its top-left place, Appearance the one
    // beside it.
    enum class Page { Settings, Appearance };
    // Finds the compass by its shape, as its buttons have no names, and clicks a place by its
    // offset. The menu must have been opened before.
    void turnTo(Page page) const
    {
        // The compass's buttons are unnamed, and the bridge gives each the compass's own origin;
        // the places are 40 points apart, the first 21 points in.
        std::optional<Element> compass;
        ASSERT_TRUE(waitUntil(
            [&] {
                // The counts start again with each poll. The compass is known by six unnamed
                // buttons of 34 by 34 that report one and the same origin; five buttons there, or
                // six spread over different origins, are not taken for it.
                std::map<std::pair<int, int>, int> places;
                for (const Element& e : elements())
                    if (e.role == "push button" && e.name.empty() && e.width == 34 && e.height == 34 &&
                        ++places[{e.x, e.y}] == 6)
                        compass = e;
                return compass.has_value();
            },
            60s))
            << listing();
        std::this_thread::sleep_for(1s);  // the menu's arrival
        // The second place is the first plus the 40-point step: 21 + 40 = 61. With the compass at
        // 100,50, Settings is clicked at 121,71 and Appearance at 161,71.
        ASSERT_TRUE(clickAt(compass->x + (page == Page::Settings ? 21 : 61), compass->y + 21));
    }
    // The settings page's element, scrolled under the pointer until it is wholly on the screen.
    std::optional<Element> scrolledTo(const std::string& role, const std::string& name) const
    {
        // Alternates between looking and turning the wheel for up to a minute. The wheel turns one
        // way, down the page, so elements have to be sought in the order in which the page shows
        // them.
        std::optional<Element> found;
        bool on = waitUntil(
            [&] {
                found = find(role, name);
                // Keeps 40 pixels more room at the bottom than shown() asks for, so an element
                // that has just come in at the lower edge is scrolled a little further.
                if (found && found->y >= 0 && found->y + found->height <= screenHeight - 40)
                    return true;
                // Button 5 is the wheel turned downwards in X11. The pointer is moved first
                // because the wheel acts on what lies beneath it; ten notches are sent, 20 ms
                // apart, and then the list is read again.
                keys({"mousemove", "160", "600", "click", "--repeat", "10", "--delay", "20", "5"});
                std::this_thread::sleep_for(300ms);
                return false;
            },
            60s);
        if (!on)
            return std::nullopt;
        std::this_thread::sleep_for(500ms);  // the scroll's glide
        // Looks the element up again, because the position found above was read while the page
        // could still be moving, and a click there could miss.
        return shown(role, name);
    }
    // The labels on the screen, one a line.
    std::string labels() const
    {
        // Each label ends in a line break, so a search for a sentence can't match across the end
        // of one label and the start of the next.
        std::string said;
        for (const Element& e : elements())
            if (e.role == "label")
                said += e.name + "\n";
        return said;
    }

    // Must agree with the height in the session's screen size below; shown() and scrolledTo()
    // judge by it whether an element is visible.
    static constexpr int screenHeight = 1080;
    // Declared before the processes that run on it. Members are destroyed in reverse order, so the
    // session outlives both the application and the accessibility bus launcher.
    DesktopSession desktop{"1920x1080x24"};
    std::unique_ptr<ChildProcess> app;

private:
    std::unique_ptr<ChildProcess> accessibility_;
    // Mutable because elements() is const but records what the lister said on its latest run.
    mutable std::string lastListing_;
};

// The service calls made since `from` in the log, as "METHOD path" with the token they carried.
struct Call {
    // The token is empty when the call carried no bearer token.
    std::string what, token;
};
// A start equal to the log's size gives an empty list. The query isn't part of the text, so a
// plain fetch and a waiting one, which differ in their query, read the same here; a test that must
// tell them apart goes to the log itself.
std::vector<Call> callsSince(const json& log, size_t from)
{
    std::vector<Call> calls;
    for (size_t i = from; i < log.size(); ++i) {
        std::string auth = log[i].value("auth", "");
        // "Bearer " is 7 characters long, so "Bearer abc" gives "abc"; a header of another kind
        // gives an empty token.
        calls.push_back({log[i].value("method", "") + " " + log[i].value("path", ""),
                         auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : ""});
    }
    return calls;
}

// Text for failure messages: it says that a call carried a token, not which one.
std::string describe(const std::vector<Call>& calls)
{
    std::string out;
    for (const Call& c : calls)
        out += c.what + (c.token.empty() ? "" : " (token)") + "\n";
    return out;
}

// A JPEG's size as djpeg reads it, or nullopt when it can't.
std::optional<std::pair<int, int>> jpegSize(const DesktopSession& desktop, const std::string& bytes)
{
    std::string file = desktop.home() + "/relayed.jpg";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before djpeg opens it.
    std::ofstream(file, std::ios::binary) << bytes;
    std::string ppm;
    if (desktop.run("/usr/bin/djpeg", {"-pnm", file}, {}, &ppm) != 0)
        return std::nullopt;
    // djpeg's colour output begins with a text header such as "P6 640 400", and reading stops
    // after those three values, before the pixels. A greyscale picture would begin with P5 and
    // give nullopt.
    std::istringstream header(ppm);
    std::string magic;
    int width = 0, height = 0;
    if (!(header >> magic >> width >> height) || magic != "P6")
        return std::nullopt;
    return std::pair{width, height};
}

// The stand-in and a desktop that uses it, fresh for each test.
class ConnectingPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!peersInstalled())
            GTEST_SKIP() << "the test peers aren't installed (scripts/setup installs them)";
        standIn.emplace();
        ASSERT_NE(standIn->service, 0);
        connecting.emplace(*standIn);
    }

    std::optional<StandIn> standIn;
    std::optional<ConnectingDesktop> connecting;
};

// Runs two refusals and then an approval against one running application, each with a pairing of
// its own. The approval's token then drives the second half, where a web client asks for five
// tools while the menu covers the screen.
TEST_F(ConnectingPeer, APairingLinkAsksFirstOnlyAllowPairsAndTheWebAppsCallsAreDrawnHere)
{
    StandIn& service = *standIn;
    ConnectingDesktop& computer = *connecting;
    DesktopSession& desktop = computer.desktop;
    // The desktop's handler for ovra:// links is this build, registered in the fresh home.
    std::string output;
    ASSERT_EQ(desktop.run(std::string(OVRA_SOURCE_DIR) + "/scripts/install-desktop", {},
                          {{"OVRA_EXECUTABLE", OVRA_EXECUTABLE}}, &output),
              0)
        << output;
    ASSERT_NO_FATAL_FAILURE(computer.start());
    ASSERT_EQ(computer.storedToken(), "") << "a fresh home holds no library";

    struct Case {
        // Names the case in the failure trace. An empty key list means that the alert is answered
        // with a click, on Allow or Don't Allow according to whether the case pairs.
        const char* answer;
        // How the alert is answered: Return presses the default button.
        std::vector<std::string> keys;
        bool pairs;
    };
    // Refused first: a refusal leaves the app ready to pair the next time.
    const Case cases[] = {
        {"Return on the alert", {"key", "Return"}, false},
        {"Don't Allow", {}, false},
        {"Allow", {}, true},
    };
    std::string granted;  // the web app's token
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        json pairing = service.call("POST", "/pair", {{"client", "Claude"}, {"host", "claude.ai"}});
        std::string id = pairing.value("id", ""), code = pairing.value("code", "");
        ASSERT_FALSE(id.empty());
        // Taken after the pairing is made and before the link is opened, so the calls counted from
        // here are those the link brings about.
        size_t from = service.log().size();
        // Opens the link by way of the desktop's handler, so the registration made above is tested
        // along with the application.
        ASSERT_EQ(desktop.run("/usr/bin/gio", {"open", "ovra://pair?id=" + id}, {}, &output), 0) << output;

        auto allow = computer.shown("push button", "Allow");
        auto refuse = computer.shown("push button", "Don't Allow");
        ASSERT_TRUE(allow && refuse) << computer.listing();
        std::string said = computer.labels();
        EXPECT_NE(said.find("Let Claude use your Ovra themes, tasks and notes?"), std::string::npos) << said;
        EXPECT_NE(said.find("Claude (claude.ai)"), std::string::npos) << said;
        EXPECT_NE(said.find("The sign-in page shows the code " + code + "."), std::string::npos) << said;
        {
            SCOPED_TRACE("nothing reaches the service's library before the answer");
            // Making a library and looking up the pairing are what the question itself needs;
            // reading or uploading a library at this point would come before the user's consent.
            for (const Call& call : callsSince(service.log(), from))
                EXPECT_TRUE(call.what == "POST /api/library" || call.what == "POST /api/oauth/pair") << call.what;
        }

        // The alert comes to the front with the keys.
        if (!c.keys.empty())
            ASSERT_TRUE(computer.keys(c.keys));
        else
            ASSERT_TRUE(computer.click(c.pairs ? *allow : *refuse));
        // Waits for the alert to go, or the next case could find this one's buttons and answer the
        // wrong question.
        ASSERT_TRUE(waitUntil([&] { return !computer.find("push button", "Allow"); }, 15s)) << "the alert went";

        if (c.pairs) {
            ASSERT_TRUE(waitUntil([&] { return service.pairingState(id) == "granted"; }, 20s));
            granted = service.call("GET", "/pair?id=" + id).value("token", "");
            std::string token;
            // The lambda assigns on each poll, so after the wait the variable holds the token
            // itself, which the upload below must carry.
            ASSERT_TRUE(waitUntil([&] { return !(token = computer.storedToken()).empty(); }, 20s))
                << "the allowed library is kept in the keyring";
            ASSERT_TRUE(waitUntil(
                [&] {
                    // The token has to match as well as the path, so an upload made for some other
                    // library doesn't count.
                    for (const Call& call : callsSince(service.log(), from))
                        if (call.what == "PUT /api/library" && call.token == token)
                            return true;
                    return false;
                },
                30s))
                << "its first round uploads this computer's library\n" << describe(callsSince(service.log(), from));
            json libraries = service.call("GET", "/libraries");
            ASSERT_TRUE(libraries.is_array());
            // Also shows that the two refused cases left no library behind; the second half relies
            // on there being one when it takes the first entry.
            EXPECT_EQ(libraries.size(), 1u) << libraries.dump();
        } else {
            ASSERT_TRUE(waitUntil([&] { return service.pairingState(id) == "gone"; }, 20s));
            auto deleted = [&] {
                for (const Call& call : callsSince(service.log(), from))
                    if (call.what == "DELETE /api/library")
                        return true;
                return false;
            };
            ASSERT_TRUE(waitUntil(deleted, 20s)) << describe(callsSince(service.log(), from));
            // A moment for anything that would still follow.
            std::this_thread::sleep_for(3s);
            std::vector<Call> calls = callsSince(service.log(), from);
            std::set<std::string> tokens;
            std::vector<std::string> made;
            for (const Call& call : calls) {
                made.push_back(call.what);
                if (!call.token.empty())
                    tokens.insert(call.token);
            }
            EXPECT_EQ(made, (std::vector<std::string>{"POST /api/library", "POST /api/oauth/pair", "POST /api/oauth/pair",
                                                      "DELETE /api/library"}))
                << "only the lookup, the refusal and the library's deletion";
            // Calls without a token are not in the set, so one entry means that all the calls that
            // carried a token carried the same one.
            EXPECT_EQ(tokens.size(), 1u) << "all with the library made for the question";
            EXPECT_EQ(service.call("GET", "/libraries"), json::array()) << "no library is left";
            EXPECT_EQ(computer.storedToken(), "") << "nothing reached the keyring";
        }
    }

    SCOPED_TRACE("the web app's five calls wait while the menu is up, then this computer draws them");
    ASSERT_FALSE(granted.empty());
    ASSERT_NO_FATAL_FAILURE(computer.openMenu());
    ASSERT_TRUE(waitUntil([&] { return desktop.coveringWindows() == 1; }, 15s)) << "the menu is up";
    std::string out = desktop.home() + "/web-client.jsonl";
    // The client's output goes to a file, which can be read again and again while the client runs.
    // With exec the spawned process is node itself.
    std::string command = "exec node '" + std::string(OVRA_PEERS_DIR) + "/mcp-web-client.mjs' 'http://127.0.0.1:" +
                          std::to_string(service.service) + "/api/mcp' '" + granted + "' lofi" +
                          " preview_theme preview_scene measure_theme check_design preview_swipe >'" + out + "'";
    auto web = desktop.spawn("/bin/sh", {"-c", command});
    auto lines = [&] {
        std::vector<json> read;
        std::istringstream in(contents(out));
        // A last line that is only half written fails to parse and is left out; a later poll reads
        // it whole.
        for (std::string line; std::getline(in, line);)
            if (json parsed = json::parse(line, nullptr, false); parsed.is_object())
                read.push_back(parsed);
        return read;
    };
    // Counts the requests waiting in the library's document. A document without requests counts as
    // 0, because a missing key reads as null and null has size 0.
    auto asked = [&] {
        json state = service.call("GET", "/state?library=" + service.call("GET", "/libraries")[0].value("id", ""));
        return state.is_object() ? state["document"]["requests"].size() : size_t(0);
    };
    // All five must be waiting before the pause below, otherwise a count of five after it would
    // not show that the menu held them back.
    ASSERT_TRUE(waitUntil([&] { return asked() == 5; }, 30s)) << contents(out);
    size_t from = service.log().size();
    std::this_thread::sleep_for(8s);
    bool fetched = false;
    for (const Call& call : callsSince(service.log(), from))
        fetched = fetched || call.what == "GET /api/library";
    EXPECT_EQ(asked(), 5u) << "nothing is drawn under the menu";
    EXPECT_EQ(lines().size(), 1u) << "only the tool list has come";
    ASSERT_TRUE(waitUntil(
        [&] {
            // Escape is pressed again on each poll, with 700 ms for the windows to go, so it
            // doesn't matter how many presses the menu needs.
            computer.keys({"key", "Escape"});
            std::this_thread::sleep_for(700ms);
            return desktop.coveringWindows() == 0;
        },
        20s))
        << "the menu closes";
    // An error ends the wait too, so a failed client is reported at once with its own message and
    // not after 150 seconds; the assertion below then tells the two endings apart.
    auto ended = [&] {
        auto read = lines();
        return !read.empty() && (read.back()["event"] == "end" || read.back()["event"] == "error");
    };
    ASSERT_TRUE(waitUntil(ended, 150s)) << contents(out);
    std::vector<json> said = lines();
    ASSERT_EQ(said.back()["event"], "end") << said.back().dump();
    // Holds names, so a tool answered twice counts once and five entries mean five different
    // tools.
    std::set<std::string> answered;
    for (const json& line : said) {
        if (line["event"] != "call")
            continue;
        std::string name = line["name"];
        SCOPED_TRACE(name);
        answered.insert(name);
        const json& content = line["result"]["content"];
        ASSERT_TRUE(content.is_array() && content.size() >= 2) << line.dump().substr(0, 2000);
        EXPECT_FALSE(line["result"].value("isError", false)) << content.dump().substr(0, 2000);
        // The previews come as JPEGs; the measurement and the review are words only.
        int pictures = 0;
        for (const json& item : content) {
            if (item.value("type", "") != "image")
                continue;
            ++pictures;
            EXPECT_EQ(item.value("mimeType", ""), "image/jpeg");
            // Data that isn't valid base64 becomes an empty file, which djpeg can't read, so both
            // kinds of damage fail at the same check.
            auto size = jpegSize(desktop, base64::decode(item.value("data", "")).value_or(""));
            ASSERT_TRUE(size) << "djpeg reads it";
            EXPECT_GT(size->first, 100);
            EXPECT_GT(size->second, 50);
        }
        // Compares two truths, so it fails both ways: a preview without a picture is wrong, and so
        // is check_design or measure_theme with one.
        EXPECT_EQ(pictures > 0, name.rfind("preview_", 0) == 0) << content.dump().substr(0, 2000);
        std::string last = content.back().value("text", "");
        // Likewise both ways: the closing line must be there for four tools and must be absent for
        // measure_theme.
        EXPECT_EQ(last.rfind("(Rendered on the user's computer in ", 0) == 0, name != "measure_theme") << last;
    }
    EXPECT_EQ(answered.size(), 5u);
    web->wait();
}

// Pairs with the right code first, then types a wrong one and checks that the library and token
// from the first case stay as they were. The second case thus depends on the first.
TEST_F(ConnectingPeer, ACodeTypedInTheSettingsPairsThisComputersLibraryAndAWrongOnePairsNothing)
{
    StandIn& service = *standIn;
    ConnectingDesktop& computer = *connecting;
    ASSERT_NO_FATAL_FAILURE(computer.start());
    ASSERT_NO_FATAL_FAILURE(computer.openMenu());
    ASSERT_NO_FATAL_FAILURE(computer.turnTo(ConnectingDesktop::Page::Settings));

    // Each case's pairing is made as the web app makes one; the code is typed as a person might,
    // lower case with a space for the dash.
    auto asTyped = [](const std::string& code) { return text::asciiLowercased(code.substr(0, 4)) + " " + code.substr(5); };
    // Changes the last character to A, or to B where it already is A, so the result always differs
    // from the real code and keeps its length.
    auto nearMiss = [](std::string code) {
        code.back() = code.back() == 'A' ? 'B' : 'A';
        return code;
    };
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> typed;
        bool pairs;
    };
    // The pairing first: until it, a fresh home shows no library's status.
    const Case cases[] = {
        {"the sign-in page's code", asTyped, true},
        {"one letter off the sign-in page's code", [&](const std::string& code) { return asTyped(nearMiss(code)); },
         false},
    };
    // Set by the pairing case and compared in the wrong-code case, so it has to live outside the
    // loop.
    std::string token;  // this computer's library
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json pairing = service.call("POST", "/pair", {{"client", "Claude"}, {"host", "claude.ai"}});
        std::string id = pairing.value("id", ""), code = pairing.value("code", "");
        // asTyped() cuts at fixed positions, and a code shorter than five characters would make
        // substr throw.
        ASSERT_EQ(code.size(), 9u) << pairing.dump();
        size_t from = service.log().size();
        auto pairCalls = [&] {
            size_t made = 0;
            for (const Call& call : callsSince(service.log(), from))
                made += call.what == "POST /api/oauth/pair";
            return made;
        };

        std::optional<Element> enter = computer.scrolledTo("push button", "Enter code");
        ASSERT_TRUE(enter) << computer.listing();
        ASSERT_TRUE(computer.click(*enter));
        std::optional<Element> next = computer.scrolledTo("push button", "Next");
        ASSERT_TRUE(next) << computer.listing();
        // The field and Cancel are the ones on the Next button's row (other windows have a Cancel).
        std::optional<Element> field, cancel;
        for (const Element& e : computer.elements()) {
            // Passes over what doesn't overlap the Next button's height. With Next at y 500 and 30
            // high, an element starting at 530 is off the row and one starting at 510 is on it.
            if (e.y >= next->y + next->height || next->y >= e.y + e.height)
                continue;
            if ((e.role == "text" || e.role == "entry") && e.x < next->x)
                field = e;
            if (e.role == "push button" && e.name == "Cancel" && e.x > next->x)
                cancel = e;
        }
        ASSERT_TRUE(field) << computer.listing();
        ASSERT_TRUE(computer.click(*field));
        std::this_thread::sleep_for(300ms);  // the field's focus
        ASSERT_TRUE(computer.keys({"type", "--delay", "60", c.typed(code)}));
        ASSERT_TRUE(computer.keys({"key", "Return"}));

        if (c.pairs) {
            std::optional<Element> allow = computer.shown("push button", "Allow");
            ASSERT_TRUE(allow) << computer.listing();
            std::string said = computer.labels();
            EXPECT_NE(said.find("Let Claude (claude.ai) make, change and apply your Ovra themes"), std::string::npos)
                << said;
            EXPECT_EQ(service.pairingState(id), "pending") << "nothing is granted before Allow";
            ASSERT_TRUE(computer.click(*allow));
            ASSERT_TRUE(waitUntil([&] { return service.pairingState(id) == "granted"; }, 20s)) << computer.labels();
            EXPECT_TRUE(computer.shown("label", "Connected. Go back to Claude to carry on."))
                << computer.labels();
            // The round after the grant has ended when the section says when it synced.
            std::optional<Element> synced;
            EXPECT_TRUE(waitUntil(
                [&] {
                    for (const Element& e : computer.elements())
                        if (e.role == "label" && e.name.rfind("Synced ", 0) == 0)
                            synced = e;
                    return synced.has_value();
                },
                30s))
                << computer.labels();

            ASSERT_FALSE((token = computer.storedToken()).empty()) << "the library is kept in the keyring";
            std::vector<Call> calls = callsSince(service.log(), from);
            std::vector<std::string> made;
            // Fetches and board calls are left out because their number depends on timing. A call
            // with a token other than this library's is marked, so it no longer equals the plain
            // names counted below.
            for (const Call& call : calls)
                if (call.what != "GET /api/library" && call.what != "PUT /api/board" && call.what != "GET /api/board")
                    made.push_back(call.what + (call.token.empty() || call.token == token ? "" : " (another token)"));
            ASSERT_GE(made.size(), 4u) << describe(calls);
            EXPECT_EQ(made.front(), "POST /api/library") << "a library is made for this computer\n" << describe(calls);
            EXPECT_EQ(std::count(made.begin(), made.end(), "POST /api/oauth/pair"), 2)
                << "its lookup and approval, with this computer's token\n" << describe(calls);
            // The round after the approval fetches the document (a wait carries a query).
            json log = service.log();
            // Each match overwrites the one before, so this ends as the position of the last
            // pairing call, the approval, and not of the lookup.
            size_t approval = from;
            for (size_t i = from; i < log.size(); ++i)
                if (log[i].value("path", "") == "/api/oauth/pair")
                    approval = i;
            bool fetched = false;
            // An entry without a query field reads as "?", so it isn't mistaken for a fetch with
            // an empty query.
            for (size_t i = approval + 1; i < log.size(); ++i)
                fetched = fetched || (log[i].value("method", "") == "GET" && log[i].value("path", "") == "/api/library" &&
                                      log[i].value("query", "?") == "");
            EXPECT_TRUE(fetched) << "a round follows the approval\n" << describe(calls);
            json libraries = service.call("GET", "/libraries");
            ASSERT_EQ(libraries.size(), 1u) << libraries.dump();
            // The two defaults differ on purpose of the comparison: if both values were missing,
            // "" and "?" would still be unequal and the check would fail.
            EXPECT_EQ(service.call("GET", "/pair?id=" + id).value("library", ""), libraries[0].value("id", "?"))
                << "the grant reaches this computer's library";

            std::optional<Element> done = computer.shown("push button", "OK");
            ASSERT_TRUE(done) << computer.listing();
            ASSERT_TRUE(computer.click(*done));
        } else {
            const std::string refused = "That code isn't waiting any more. Start connecting again in Claude.";
            EXPECT_TRUE(computer.shown("label", refused)) << computer.labels();
            EXPECT_FALSE(computer.find("push button", "Allow")) << "nothing is asked";
            // One call is the lookup; a second would mean that an answer was sent for a pairing
            // nobody was asked about.
            EXPECT_EQ(pairCalls(), 1u) << describe(callsSince(service.log(), from));
            EXPECT_EQ(service.pairingState(id), "pending") << "the pairing still waits for its own code";
            EXPECT_EQ(service.call("GET", "/libraries").size(), 1u) << "no other library is made";
            EXPECT_EQ(computer.storedToken(), token) << "the paired library is kept";
            ASSERT_TRUE(cancel) << computer.listing();
            ASSERT_TRUE(computer.click(*cancel));
            EXPECT_TRUE(computer.shown("push button", "Enter code", 10s)) << computer.listing();
            EXPECT_TRUE(waitUntil([&] { return !computer.find("label", refused); }, 10s))
                << "cancelling clears it\n" << computer.listing();
        }
    }
}

// Follows the command from the Copy button through the clipboard and bash to a stub that records
// its arguments, then runs the recorded program to show that it is the connector of this very
// install.
TEST_F(ConnectingPeer, TheCopiedSetupCommandRunsFromAnInstallUnderAFolderNamedInShellSyntax)
{
    ConnectingDesktop& computer = *connecting;
    DesktopSession& desktop = computer.desktop;
    const std::string& home = desktop.home();

    // Each piece of shell syntax would run something of its own, or split the path, if it were read.
    std::string prefix = home + "/apps/it's \"Ovra\" $HOME `touch '" + home + "/backtick'` $(touch '" + home + "/dollar')";
    std::string output;
    ASSERT_EQ(desktop.run("/usr/bin/cmake", {"--install", OVRA_BUILD_DIR, "--prefix", prefix}, {}, &output), 0) << output;
    std::string installed = prefix + "/bin/ovra";
    ASSERT_TRUE(std::filesystem::exists(installed)) << output;

    // The assistant's command-line tool, first on PATH: it notes its arguments, one per NUL.
    std::string tools = home + "/tools", noted = home + "/noted";
    std::filesystem::create_directories(tools);
    // A NUL can't occur inside an argument, while spaces, quotes and line breaks can, so this
    // separator keeps the arguments' bounds exact.
    std::ofstream(tools + "/claude") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >'" << noted << "'\n";
    std::filesystem::permissions(tools + "/claude", std::filesystem::perms::owner_all);

    ASSERT_NO_FATAL_FAILURE(computer.start(installed));
    ASSERT_NO_FATAL_FAILURE(computer.openMenu());
    ASSERT_NO_FATAL_FAILURE(computer.turnTo(ConnectingDesktop::Page::Settings));
    std::optional<Element> copy = computer.scrolledTo("push button", "Copy");
    ASSERT_TRUE(copy) << computer.listing();
    ASSERT_TRUE(computer.click(*copy));
    // The button's new name tells that the click was taken, so the clipboard is read after it.
    ASSERT_TRUE(computer.shown("push button", "Copied", 10s)) << computer.listing();

    std::string command;
    ASSERT_TRUE(waitUntil(
        [&] {
            return desktop.run("/usr/bin/xclip", {"-o", "-selection", "clipboard"}, {}, &command) == 0 && !command.empty();
        },
        10s));
    // The stub's folder stands first, so bash finds this claude before any real one, while the
    // rest of PATH still serves the command.
    std::string path = tools + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    ASSERT_EQ(desktop.run("/bin/bash", {"-c", command}, {{"PATH", path}}, &output), 0) << command << "\n" << output;

    std::string argv = contents(noted);
    std::vector<std::string> arguments;
    // Takes the text up to each NUL: "mcp", NUL, "add", NUL gives two arguments, and after the
    // last NUL the search finds nothing and the loop ends.
    for (size_t at = 0, end; (end = argv.find('\0', at)) != std::string::npos; at = end + 1)
        arguments.push_back(argv.substr(at, end - at));
    // The install path must come back whole as the fifth argument, which shows that the quoting
    // survived bash unchanged.
    EXPECT_EQ(arguments, (std::vector<std::string>{"mcp", "add", "ovra", "--", installed, "--mcp"})) << command;
    EXPECT_FALSE(std::filesystem::exists(home + "/backtick")) << "nothing in the path ran";
    EXPECT_FALSE(std::filesystem::exists(home + "/dollar")) << "nothing in the path ran";
    // Stops the test here if the count is wrong, since the fifth argument is used below as the
    // program to run.
    ASSERT_EQ(arguments.size(), 6u);

    // The noted program is the installed connector: a theme it makes and applies reaches the app,
    // whose menu names it when next opened.
    ASSERT_TRUE(waitUntil(
        [&] {
            computer.keys({"key", "Escape"});
            std::this_thread::sleep_for(700ms);
            return desktop.coveringWindows() == 0;
        },
        20s))
        << "the menu closes";
    ChildProcess::Options options;
    options.executable = "/usr/bin/env";
    options.arguments = {"node", std::string(OVRA_PEERS_DIR) + "/mcp-steps.mjs", arguments[4]};
    // The connector runs in the desktop's own environment, so it works with the same home as the
    // running application.
    options.environment = desktop.environment();
    options.pipeInput = true;
    options.pipeOutput = true;
    options.timeLimit = 60s;
    std::string answers;
    {
        ChildProcess connector(options);
        connector.write(json{{"name", "create_theme"}, {"arguments", {{"name", "Harbour Terminal"}}}}.dump() + "\n");
        // Closes the input before reading to the end of the output, so the peer sees that no more
        // steps follow.
        connector.closeInput();
        answers = connector.readAllOutput();
        connector.wait();
    }
    // The tool's answer is JSON text inside a JSON string, so its quotes arrive with a backslash
    // before them. The text sought is 10 characters long as it stands in the output, hence the
    // step of 10 to the id's first character; the id ends at the next escaped quote.
    auto at = answers.find("\\\"id\\\": \\\"");
    ASSERT_NE(at, std::string::npos) << answers;
    at += 10;
    std::string id = answers.substr(at, answers.find("\\\"", at) - at);
    {
        // A second connector process applies the theme, so the theme has to have outlived the
        // process that made it.
        ChildProcess connector(options);
        connector.write(json{{"name", "apply_theme"}, {"arguments", {{"theme_id", id}}}}.dump() + "\n");
        connector.closeInput();
        answers = connector.readAllOutput();
        connector.wait();
    }
    EXPECT_NE(answers.find("Now using Harbour Terminal"), std::string::npos) << answers;
    ASSERT_NO_FATAL_FAILURE(computer.openMenu());
    ASSERT_NO_FATAL_FAILURE(computer.turnTo(ConnectingDesktop::Page::Appearance));
    EXPECT_TRUE(waitUntil([&] { return computer.find("label", "Harbour Terminal").has_value(); }, 20s))
        << computer.listing();
}

} // namespace
} // namespace ovra::test
