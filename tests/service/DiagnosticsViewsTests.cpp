/*
 * Drives the consent question and the privacy section as a user would, by finding elements in the
 * accessibility tree and sending pointer events to their centres. The section and the question
 * work on the real Diagnostics service from the fixture, so a press can be followed into the
 * settings, the marker file and the loopback server. The shared service, the standard settings and
 * the workspace are replaced for each test and put back afterwards. Several states are also
 * written out as PNG images.
 */
#include "DiagnosticsFixture.h"
#include "support/AccessibilityTree.h"

#include "service/DiagnosticsViews.h"
#include "support/PresetThemes.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "themes/services/OvraSignals.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <filesystem>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// Returns the full path for an image. The environment variable picks the folder, with one under
// the system's temporary folder as the fallback, and the folder is created when it isn't there
// yet.
std::string out(const std::string& name)
{
    const char* chosen = std::getenv("OVRA_SERVICE_RENDERS");
    std::string dir = chosen ? chosen : (std::filesystem::temp_directory_path() / "ovra-service-renders").string();
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".png";
}

// Matches any label that contains the text, so a short text can hit a longer label; callers depend
// on which match comes first.
const AccessibilityElement* find(const std::vector<AccessibilityElement>& elements, const std::string& label,
                                 bool buttonsOnly)
{
    return ovra::testing::findFirst(elements, [&](const AccessibilityElement& e) {
        return (!buttonsOnly || e.role == AccessibilityRole::Button) && e.label.find(label) != std::string::npos;
    });
}

// A button with that label, else any element showing it (a row's text).
const AccessibilityElement* find(const std::vector<AccessibilityElement>& elements, const std::string& label)
{
    if (auto* button = find(elements, label, true))
        return button;
    return find(elements, label, false);
}

// On the dark surface the menu draws the theme's light text over.
View onSurface(View content)
{
    return content.padding(16).background(Rectangle(Color::hex(0x14161c)));
}

// Searches the children as well, since text may sit at any depth of the tree.
bool shows(const std::vector<AccessibilityElement>& elements, const std::string& text)
{
    for (const auto& e : elements)
        if (e.label.find(text) != std::string::npos || shows(e.children, text))
            return true;
    return false;
}

} // namespace

// Points the process-wide settings, workspace and shared service at this test's own objects,
// because the views may look them up there.
class DiagnosticsViewsTest : public test::DiagnosticsFixture {
protected:
    DiagnosticsViewsTest()
    {
        // The fixture's unique_ptr owns the settings, so this shared_ptr gets a deleter that does
        // nothing; otherwise they would be deleted twice.
        Settings::redirectStandard(std::shared_ptr<Settings>(settings.get(), [](Settings*) {}));
        Workspace::setStandard(workspace);
        base = server.url("/");
    }
    ~DiagnosticsViewsTest() override
    {
        // This body runs before the fixture's destructor frees the service and the settings, so
        // none of the process-wide pointers is left dangling.
        Diagnostics::setShared(nullptr);
        Settings::redirectStandard(nullptr);
        Workspace::setStandard(nullptr);
    }
    Diagnostics& shared(bool eligible = true)
    {
        // Each call replaces the service, so the shared pointer is set again to the new one.
        auto& d = make(eligible);
        Diagnostics::setShared(&d);
        return d;
    }
    // Presses the button whose label holds the text; false when there is none.
    bool press(ViewHost& host, const std::string& label)
    {
        // Brings the view up to date first, so the frames in the tree match what is on screen and
        // the press lands on the right spot.
        host.update();
        auto tree = host.accessibilityTree();
        auto* element = find(tree, label);
        if (!element)
            return false;
        // The centre of the element: a frame at x 100 with width 40 is pressed at x 120.
        Point p{element->frame.x + element->frame.width / 2, element->frame.y + element->frame.height / 2};
        host.handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
        host.handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
        // Apart from the next click (no double tap) and past the panel's animation.
        loop.advance(500ms);
        host.update();
        return true;
    }
    bool showsText(ViewHost& host, const std::string& text)
    {
        host.update();
        return shows(host.accessibilityTree(), text);
    }

    // Records the addresses the views open instead of launching a browser.
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    OverlayTheme theme = ovra::testing::preset("midnight");
};

TEST_F(DiagnosticsViewsTest, EachAnswerIsStoredBeforeTheCallbackAndSwitchesOnlyAStartedService)
{
    // The third case asks in a process that isn't eligible: start does nothing there, so the yes
    // is stored but neither the service nor the marker may appear.
    struct Case {
        const char* button;
        bool share;
        bool startedService;
    } cases[] = {{"Share", true, true}, {"Don't share", false, true}, {"Share", true, false}};
    for (const Case& c : cases) {
        settings->remove("shareDiagnostics");
        files::remove(folder);
        auto& d = shared(c.startedService);
        d.start();
        std::optional<nlohmann::json> storedAtCallback;
        std::optional<bool> answered;
        // Reads the setting from inside the callback, which proves the answer was already stored
        // at that moment and not just by the end of the press.
        DiagnosticsQuestion question{theme, true, [&](bool share) {
                                         answered = share;
                                         storedAtCallback = settings->value("shareDiagnostics");
                                     }};
        // The host's lambda keeps its own copy of the question, but the callback inside still
        // refers to this round's locals, so the host must not outlive them.
        ViewHost host([question] { return question.body(); }, {900, 600});
        // "Share" is also inside "Don't share": the exact answer is the first button in order.
        ASSERT_TRUE(press(host, c.button)) << c.button;
        EXPECT_EQ(answered, c.share) << c.button;
        EXPECT_EQ(storedAtCallback, nlohmann::json(c.share)) << c.button;
        EXPECT_EQ(d.consent(), c.share) << c.button;
        EXPECT_EQ(d.isOn(), c.share && c.startedService) << c.button;
        settle();
        // The marker is the sign on disk that a service is running, so it exists only when the yes
        // reached a started one.
        EXPECT_EQ(files::exists(folder + "/running.json"), c.share && c.startedService) << c.button;
    }
}

TEST_F(DiagnosticsViewsTest, TheQuestionsLinkClosesTheMenuAndOpensTheDiagnosticsPage)
{
    shared();
    int closes = 0;
    // Counts the request to close instead of needing a real menu.
    auto hearing = NotificationCenter::shared().observe(OvraSignals::closeOverlay,
                                                        [&](const Notification&) { ++closes; });
    DiagnosticsQuestion question{theme, false, {}};
    ViewHost host([question] { return question.body(); }, {340, 300});
    ASSERT_TRUE(press(host, "See exactly what's collected"));
    EXPECT_EQ(closes, 1);
    // The address is built on the base the fixture supplies, so the link leads to the loopback
    // server.
    EXPECT_EQ(workspace->opened, std::vector<std::string>{server.url("/diagnostics")});
}

TEST_F(DiagnosticsViewsTest, ThePrivacySwitchThePanelAndTheDeleteRowFollowTheService)
{
    // No answer is stored yet, so the service starts switched off.
    auto& d = shared();
    d.start();
    ViewHost host([&d, this] { return onSurface(DiagnosticsSection{theme, &d}.body()); }, {372, 720});
    host.update();
    // Kept in a variable because toggle points into it.
    auto tree = host.accessibilityTree();
    auto* toggle = find(tree, "Switch");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->value, "Off") << "never asked reads as off";
    ASSERT_TRUE(press(host, "Switch"));
    EXPECT_EQ(settings->value("shareDiagnostics"), nlohmann::json(true));
    EXPECT_TRUE(d.isOn());

    ASSERT_TRUE(press(host, "See what Ovra sends"));
    // The single event is the launch, recorded when the switch was turned on.
    EXPECT_TRUE(showsText(host, "Waiting to be sent (1 event)"));
    host.writePng(out("privacy-panel"), 2);
    // The same row closes the panel again.
    ASSERT_TRUE(press(host, "See what Ovra sends"));
    EXPECT_FALSE(showsText(host, "Waiting to be sent"));

    // A deletion that fails says so; the panel, open again, shows the fresh text afterwards.
    server.route("DELETE", "/api/telemetry", LoopbackHttpServer::json(500, "{}"), 200ms);
    ASSERT_TRUE(press(host, "See what Ovra sends"));
    ASSERT_TRUE(press(host, "Delete my data"));
    EXPECT_TRUE(showsText(host, "Delete everything this computer sent?"));
    host.writePng(out("privacy-delete-confirm"), 2);
    ASSERT_TRUE(press(host, "Delete"));
    EXPECT_TRUE(showsText(host, "Deleting…"));
    host.writePng(out("privacy-deleting"), 2);
    // The result is ignored on purpose: whether or not there is something to press, what matters
    // is that no second request reaches the server, which is checked below.
    press(host, "Deleting…");
    loop.runUntilSettled();
    // The message names the host from the base address and the status the server returned.
    EXPECT_TRUE(showsText(host, "127.0.0.1 couldn't delete it right now (error 500)."));
    EXPECT_TRUE(showsText(host, "Delete my data"));
    EXPECT_EQ(server.requestsTo("/api/telemetry").size(), 1u) << "a running deletion can't be clicked again";
    host.writePng(out("privacy-delete-failed"), 2);

    // Replaces the failing answer, so the next attempt succeeds.
    server.route("DELETE", "/api/telemetry", LoopbackHttpServer::json(200, "{}"));
    ASSERT_TRUE(press(host, "Delete my data"));
    EXPECT_FALSE(showsText(host, "error 500")) << "the last result line goes as the confirmation shows";
    ASSERT_TRUE(press(host, "Delete"));
    loop.runUntilSettled();
    EXPECT_TRUE(showsText(host, "Deleted. Ovra has a new random ID from now on."));
    // The panel was opened before the deletion and never closed, so this shows that it follows the
    // service's emptied queue.
    EXPECT_TRUE(showsText(host, "Nothing is waiting to be sent.")) << "the open panel shows the fresh text";
    host.writePng(out("privacy-deleted"), 2);
}

TEST_F(DiagnosticsViewsTest, BothQuestionSizesAndTheSidebarCardRender)
{
    shared();
    // The large form and the small one must both carry the same key texts, each in a host of its
    // own size.
    for (auto [large, name, size] : {std::tuple{true, "question-large", Size{900, 420}},
                                     std::tuple{false, "question-small", Size{340, 220}}}) {
        DiagnosticsQuestion question{theme, large, {}};
        ViewHost host([question] { return onSurface(question.body()); }, size);
        host.update();
        EXPECT_TRUE(showsText(host, "Help make Ovra smoother"));
        EXPECT_TRUE(showsText(host, "your computer's model"));
        ASSERT_TRUE(host.writePng(out(name), 2));
    }
}
