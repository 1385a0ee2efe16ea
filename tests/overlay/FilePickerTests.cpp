// The desktop's own file chooser through its portal (a stand-in on a private bus: python3-dbusmock
// with tests/overlay/data/file_chooser_portal.py), and Qt's dialog on a real X server over a menu at
// the screen-saver level, chosen with xdotool and read back with xwininfo.
#include "OverlayTesting.h"
#include "../platform/BusTesting.h"

#include "kit/PopupShell.h"
#include "overlay/MeetingStartSection.h"
#include "overlay/OverlayPanels.h"
#include "overlay/OverlaySounds.h"
#include "overlay/ChimeSynth.h"
#include "platform/FileChooserPortal.h"
#include "platform/QtMainLoop.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "support/X11Testing.h"
#include "ui/FilePicker.h"
#include "ui/Window.h"
#include "ui/XvfbChild.h"
#include "ui/views/View.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileDialog>
#include <QWindow>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace ovra {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;

// Follows a file choice from request to answer, first over D-Bus and then in a real dialog.
// PortalPeer runs a scripted portal on a private bus: a test sets the answer, lets the code under
// test ask, and reads back what the request carried. finishOn drives the coroutines on the
// fixture's loop. The last test needs an X server instead and checks window levels and stacking
// from outside with xwininfo.
const QString portalService = "org.freedesktop.portal.Desktop";
const QString portalPath = "/org/freedesktop/portal/desktop";
const QString testInterface = "com.quillmore.ovra.test.Chooser";

// The portal stand-in on a private session bus, and a connection to set its answers.
class PortalPeer {
public:
    // Starts the mock and then polls until it owns the portal's name, for at most 20 seconds. A
    // timeout isn't reported here, so a test has to check ready() before it relies on the peer.
    PortalPeer()
    {
        ChildProcess::Options o;
        o.executable = "/usr/bin/python3";
        o.arguments = {"-m", "dbusmock", "--template", std::string(OVRA_TEST_DATA) + "/file_chooser_portal.py"};
        // Puts the mock on the private bus, away from the desktop's real portal.
        o.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
        o.pipeOutput = true;
        o.errorToOutput = true;
        o.timeLimit = std::chrono::seconds(120);
        mock_ = std::make_unique<ChildProcess>(o);
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), "chooser-test"));
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (client_->isConnected() && !client_->interface()->isServiceRegistered(portalService).value() &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Qt keeps named connections in a registry of its own, so dropping the handle isn't enough:
    // the name must be released too before another peer can connect under it.
    ~PortalPeer()
    {
        client_.reset();
        QDBusConnection::disconnectFromBus("chooser-test");
    }
    bool ready() const { return client_->interface()->isServiceRegistered(portalService).value(); }
    const std::string& address() const { return bus_.address(); }

    // Blocks until the mock replies or 5 seconds pass, so the answer is in place before the next
    // request goes out.
    void setAnswer(uint code, QStringList uris = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(portalService, portalPath, testInterface, "SetAnswer");
        m << code << uris;
        client_->call(m, QDBus::Block, 5000);
    }
    // What the last OpenFile or SaveFile carried.
    Json lastRequest()
    {
        QDBusMessage reply = client_->call(QDBusMessage::createMethodCall(portalService, portalPath, testInterface, "LastRequest"),
                                           QDBus::Block, 5000);
        // A failed call may carry no arguments. value(0) then yields an empty string, which
        // becomes a null Json instead of a parse error.
        std::string text = reply.arguments().value(0).toString().toStdString();
        return text.empty() ? Json() : Json::parse(text);
    }

private:
    // Declared first so that it is destroyed last: the mock process and the client both depend on
    // this bus.
    test::PrivateBus bus_;
    std::unique_ptr<ChildProcess> mock_;
    std::unique_ptr<QDBusConnection> client_;
};

// Runs the task in a spawned coroutine and turns the loop until its result has been stored. An
// empty optional means the task didn't finish, so callers assert on it before they read the value.
template <class T>
std::optional<T> finishOn(VirtualLoop& loop, Task<T> task)
{
    std::optional<T> out;
    spawn([&]() -> Task<void> { out = co_await std::move(task); });
    test::waitFor(loop, [&] { return out.has_value(); });
    return out;
}

// Makes a fresh virtual loop the main one for each test, and takes it away again before the loop
// is destroyed.
class PortalTest : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
    VirtualLoop loop;
};

TEST(FileChooserPortal, TheRequestPathComesFromTheUniqueNameAndTheToken)
{
    // The unique name loses its colon and its dots become underscores: ":1.42" turns into "1_42".
    EXPECT_EQ(FileChooserPortal::requestPath(":1.42", "ovra7"), "/org/freedesktop/portal/desktop/request/1_42/ovra7");
}

// Each row: what the portal answers; then what the pick is.
TEST_F(PortalTest, ThePortalsAnswersBecomePicks)
{
    PortalPeer peer;
    ASSERT_TRUE(peer.ready()) << "the portal stand-in never took its name";
    FileChooserPortal portal({.busAddress = peer.address()});
    auto offered = finishOn(loop, portal.available());
    ASSERT_TRUE(offered);
    EXPECT_TRUE(*offered);

    struct Case {
        const char* name;
        uint code;
        QStringList uris;
        FilePick expected;
    };
    // Of several URIs the first counts. Percent escapes are decoded as UTF-8, so %C3%A4 becomes ä.
    // A file URI that names another host is refused like a web address, and codes 1 and 2 both end
    // as a cancelled pick.
    const Case cases[] = {
        {"a file", 0, {"file:///home/ada/Sounds/owl.wav", "file:///else.wav"}, FilePick::chosen("/home/ada/Sounds/owl.wav")},
        {"spaces", 0, {"file:///home/ada/My%20Sounds/an%20owl.wav"}, FilePick::chosen("/home/ada/My Sounds/an owl.wav")},
        {"not ASCII", 0, {"file:///home/ada/Kl%C3%A4nge/%E9%B3%A5.wav"}, FilePick::chosen("/home/ada/Klänge/鳥.wav")},
        {"a remote file", 0, {"https://example.com/owl.wav"}, FilePick::failed("Ovra can only use files on this computer.")},
        {"another host's file", 0, {"file://example.com/owl.wav"}, FilePick::failed("Ovra can only use files on this computer.")},
        {"no URI", 0, {}, FilePick::failed("The file chooser didn't say which file was chosen.")},
        {"cancelled", 1, {}, FilePick::cancelled()},
        {"ended otherwise", 2, {}, FilePick::cancelled()},
    };
    for (const Case& c : cases) {
        peer.setAnswer(c.code, c.uris);
        auto pick = finishOn(loop, portal.choose({.title = "Choose a sound", .parentWindow = "x11:1a00003",
                                                  .filterName = "Audio files", .patterns = {"*.wav", "*.WAV"}}));
        ASSERT_TRUE(pick) << c.name;
        EXPECT_EQ(*pick, c.expected) << c.name << ": " << pick->path << pick->failure;
    }

    // The cases differ in the answers alone, so looking at the last request covers the form of
    // them all.
    Json asked = peer.lastRequest();
    EXPECT_EQ(asked["method"], "OpenFile");
    EXPECT_EQ(asked["parent"], "x11:1a00003");
    EXPECT_EQ(asked["title"], "Choose a sound");
    EXPECT_EQ(asked["options"]["modal"], true);
    // Each filter is a name with a list of pairs, where 0 marks a glob pattern and not a MIME
    // type.
    EXPECT_EQ(asked["options"]["filters"], Json::parse(R"([["Audio files", [[0, "*.wav"], [0, "*.WAV"]]]])"));
    std::string token = asked["options"]["handle_token"];
    // The path ends in the caller's own token, so the caller can work it out, and listen there,
    // before the portal replies.
    EXPECT_TRUE(std::string(asked["path"]).ends_with("/" + token)) << "answered on the predicted request";

    // What matters now is the request, so a cancelled answer will do.
    peer.setAnswer(1);
    auto saved = finishOn(loop, portal.choose({.mode = FileChooserRequest::Mode::Save, .title = "Save this theme",
                                               .currentName = "Dusk.ovratheme", .currentFolder = "/tmp"}));
    ASSERT_TRUE(saved);
    asked = peer.lastRequest();
    EXPECT_EQ(asked["method"], "SaveFile");
    EXPECT_EQ(asked["options"]["current_name"], "Dusk.ovratheme");
    EXPECT_EQ(asked["options"]["current_folder"], "/tmp");
    EXPECT_NE(asked["options"]["handle_token"], token) << "each request its own token";
}

TEST_F(PortalTest, WithoutThePortalItIsNotOffered)
{
    // Nothing on this bus owns the portal's name, which is how a desktop without a portal looks.
    test::PrivateBus bus;
    FileChooserPortal portal({.busAddress = bus.address()});
    auto offered = finishOn(loop, portal.available());
    ASSERT_TRUE(offered);
    EXPECT_FALSE(*offered);
}

// The sound choice through the desktop's chooser: the process's picker asks the portal on the
// session bus, so the test runs again in a child whose session bus is the stand-in's.
TEST_F(PortalTest, TheSoundChoiceGoesThroughThePortal)
{
    // The variable is set by the parent run below, so this branch is the child's. Its return keeps
    // the child from starting a child of its own.
    if (const char* file = std::getenv("OVRA_CHOOSER_SOUND")) {
        // A store named after the process keeps the test away from the user's own settings.
        auto store = std::make_shared<Settings>("chooser-" + std::to_string(::getpid()));
        Settings::redirectStandard(store);
        auto state = std::make_shared<MeetingStartSection::State>();
        auto picked = finishOn(loop, MeetingStartSection::pickSound(state));
        ASSERT_TRUE(picked);
        EXPECT_TRUE(*picked) << state->error.value_or("");
        EXPECT_EQ(Settings::standard().string("sound"), "custom");
        // The name kept is the file's without its extension, here "Hibou été".
        EXPECT_EQ(Settings::standard().string("customSoundName"), fs::path(file).stem().string());
        OverlaySounds::stop();
        // Must come before the redirection ends, or it would clear the standard store instead of
        // the test's.
        Settings::standard().removePersistentDomain();
        Settings::redirectStandard(nullptr);
        return;
    }
    PortalPeer peer;
    ASSERT_TRUE(peer.ready());
    // The space here and the accents in the file name make the URI need escapes, so the path has
    // to survive encoding and decoding.
    fs::path folder = fs::temp_directory_path() / ("ovra-chooser-" + std::to_string(::getpid())) / "Mes sons";
    fs::create_directories(folder);
    fs::path sound = folder / "Hibou été.wav";
    auto bytes = ChimeSynth::wav(*ChimeSynth::preset("Chime"));
    std::ofstream(sound, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    peer.setAnswer(0, {QUrl::fromLocalFile(QString::fromStdString(sound.string())).toString(QUrl::FullyEncoded)});

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    ChildProcess::Options run;
    run.executable = ChildProcess::selfExecutable();
    // Selects this very test, so that the child runs nothing else.
    run.arguments = {std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()};
    run.environment = {{"DBUS_SESSION_BUS_ADDRESS", peer.address()}, {"OVRA_CHOOSER_SOUND", sound.string()}};
    run.pipeOutput = true;
    run.errorToOutput = true;
    run.timeLimit = std::chrono::seconds(60);
    ChildProcess child(run);
    // Reading to the end comes before waiting, as a child that fills the pipe would otherwise
    // block and never exit.
    std::string output = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << output;
    // A filter that matches nothing also exits with 0, so the output has to show that one test
    // really ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    // The mock belongs to the parent and outlives the child, so it can still tell what the child
    // asked.
    Json asked = peer.lastRequest();
    EXPECT_EQ(asked["title"], "Choose a sound for the meeting overlay");
    EXPECT_EQ(asked["options"]["filters"][0][0], "Audio files");
    // Removes the folder named after the process, one level above "Mes sons".
    fs::remove_all(folder.parent_path());
}

// The X windows on the root, top first, as xwininfo lists them.
std::vector<unsigned long> xwininfoOrder()
{
    std::string out;
    runTool("/usr/bin/xwininfo", {"-root", "-children"}, &out);
    std::vector<unsigned long> ids;
    // Matches indented lines that begin with a hex id, which leaves out the headings and the
    // root's own line.
    std::regex line(R"(^\s+(0x[0-9a-f]+) )");
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            ids.push_back(std::stoul(m[1], nullptr, 16));
    }
    return ids;
}

// 0 is the topmost window and -1 means not listed. Since -1 is also less than a real position, a
// missing window would pass a "lies above" check unless its rank is tested first.
long rank(const std::vector<unsigned long>& order, unsigned long id)
{
    auto it = std::find(order.begin(), order.end(), id);
    return it == order.end() ? -1 : long(it - order.begin());
}

// The real dialog opens over the menu at the screen-saver level and its popup, which go down to the
// normal level meanwhile and keep their X windows; xdotool types the file's name, and the levels
// come back with the same windows, the menu on top again.
TEST(FilePickerOnX, TheDialogOpensAboveTheMenuAndTheLevelsComeBack)
{
    // When this returns true, this process has nothing more to do; the body below is for the run
    // that has the X server.
    if (rerunOnXvfb("1024x768x24"))
        return;
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    auto backend = makeX11WindowBackend();
    Screen s = backend->screens().at(0);
    auto menu = std::make_unique<OverlayWindow>(*backend, s, WindowLevel::ScreenSaver,
                                                [] { return Rectangle(Color::hex(0x202020)); });
    menu->orderFront();
    auto popup = std::make_unique<PopupShell>(*backend);
    // As the popups of the menu are: a level above it.
    const auto popupLevel = WindowLevel(int(WindowLevel::ScreenSaver) + 1);
    popup->attach(menu->window(), int(popupLevel));
    popup->place({100, 100, 200, 120}, 8);
    popup->setContent(Rectangle(Color::white()));
    popup->window().show();
    popup->window().native().setAlpha(1);
    // Both windows must be on screen before their ids are noted and the dialog is stacked against
    // them.
    ASSERT_TRUE(pumpUntil([&] { return isViewable(xWindow(menu->window())) && isViewable(xWindow(popup->window())); }));
    // Noted now, to show later that the change of levels didn't recreate the windows.
    unsigned long menuID = xWindow(menu->window()), popupID = xWindow(popup->window());

    fs::path folder = fs::temp_directory_path() / ("ovra-x-chooser-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::path sound = folder / "owl.wav";
    std::ofstream(sound) << "RIFF";

    std::optional<FilePick> pick;
    std::vector<WindowLevel> during;
    spawn([&]() -> Task<void> {
        co_await OverlayPanels::runAboveMenu([&]() -> Task<void> {
            // Opening in the folder lets the bare file name be typed later.
            FileRequest request{.message = "Choose a sound", .directory = folder.string()};
            pick = co_await FilePicker::open(std::move(request));
        });
    });
    QFileDialog* dialog = nullptr;
    // windowHandle() is tested before winId(), because winId() would create a native window where
    // none exists yet.
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible() && d->windowHandle() && isViewable(d->winId()))
                dialog = d;
        return dialog != nullptr;
    }, 10)) << "the dialog never showed";
    // Read while the dialog is still open, as the levels return once it closes.
    during = {menu->level(), popup->window().native().level()};
    EXPECT_EQ(during, (std::vector<WindowLevel>{WindowLevel::Normal, WindowLevel::Normal}));
    EXPECT_EQ(dialog->windowHandle()->transientParent(), dynamic_cast<QWindow*>(&menu->native()))
        << "transient for the menu";
    // xwininfo is a separate client, so the new stacking needs time to reach the server.
    pump(0.3);
    auto order = xwininfoOrder();
    unsigned long dialogID = dialog->winId();
    // Guards the two comparisons below, which a dialog missing from the list would pass with -1.
    ASSERT_GE(rank(order, dialogID), 0);
    EXPECT_LT(rank(order, dialogID), rank(order, menuID)) << "the dialog above the menu";
    EXPECT_LT(rank(order, dialogID), rank(order, popupID)) << "the dialog above the popup";
    EXPECT_TRUE(isViewable(menuID)) << "the menu stays mapped";

    // Typed keys go to the window with the focus, so xdotool waits here until the dialog has it.
    EXPECT_EQ(runTool("/usr/bin/xdotool", {"windowfocus", "--sync", std::to_string(dialogID)}), 0);
    pump(0.2);
    EXPECT_EQ(runTool("/usr/bin/xdotool", {"type", "--delay", "20", sound.filename().string()}), 0);
    pump(0.3);
    // The first Return may only take the name completer's choice.
    for (int i = 0; i < 3 && !pick; ++i) {
        EXPECT_EQ(runTool("/usr/bin/xdotool", {"key", "Return"}), 0);
        // Waits up to 2 seconds after each Return, so that no further key is sent once the answer
        // is there.
        pumpUntil([&] { return pick.has_value(); }, 2);
    }
    ASSERT_TRUE(pick) << "the dialog never answered";
    EXPECT_EQ(*pick, FilePick::chosen(fs::canonical(sound).string()));

    EXPECT_EQ(menu->level(), WindowLevel::ScreenSaver);
    EXPECT_EQ(popup->window().native().level(), popupLevel);
    pump(0.3);
    EXPECT_EQ(xWindow(menu->window()), menuID) << "the same X window";
    EXPECT_EQ(xWindow(popup->window()), popupID);
    // Listed afresh, since the earlier order dates from when the dialog was open.
    order = xwininfoOrder();
    EXPECT_EQ(rank(order, popupID), 0) << "the popup on top again";
    EXPECT_EQ(rank(order, menuID), 1) << "the menu right below it";
    EXPECT_TRUE(isViewable(menuID) && isViewable(popupID));
    // The popup is attached to the menu's window and so goes first, and both go while the loop is
    // still the main one.
    popup.reset();
    menu.reset();
    fs::remove_all(folder);
    MainLoop::setMain(nullptr);
}

} // namespace
} // namespace ovra
