// A user theme with a picture edited in the running executable on a private Xvfb, driven as a user
// would with xdotool. Deleted, then the application quit inside the undo window and started again:
// the deletion either holds for good (picture gone, tombstone kept) or, after Undo, never happened
// (theme and picture back, no tombstone); "Link" on the way reaches the real X clipboard (xclip).
// Dragged, "Darken" darkens the preview and is stored as it moves. Controls are found where an
// assistive tool finds them (the accessibility bridge on a private accessibility bus). Pictures go
// to png/ beside the test.
#include "DesktopSession.h"

#include "platform/Base64.h"
#include "platform/Settings.h"
#include "themes/ThemeEnums.h"
#include "themes/ThemeSharing.h"
#include "themes/ThemeStyle.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QImage>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iostream>
#include <sstream>
#include <thread>

using namespace ovra;
using namespace ovra::test;
using namespace std::chrono_literals;

namespace {

using Element = AccessibleElement;

std::string pngPath(const std::string& name)
{
    std::filesystem::create_directories("png");
    return "png/" + name + ".png";
}

constexpr const char* themeID = "my-sunset";
constexpr const char* themeName = "Sunset";

// A desktop whose settings hold one user theme, "Sunset", with a picture of the application's
// own folder, chosen as the theme; setup is done and a calendar is connected.
class EditingDesktop {
public:
    EditingDesktop()
    {
        accessibility_ = desktop.spawn("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"},
                                       {{"DISPLAY", std::nullopt}});
        bool ready = waitUntil(
            [&] {
                return desktop.run("/usr/bin/dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus",
                                                          "/org/a11y/bus", "org.a11y.Bus.GetAddress"}) == 0;
            },
            10s);
        if (!ready)
            throw std::runtime_error("the accessibility bus did not start");

        picture = desktop.home() + "/data/ovra/ThemeImages/sunset.png";
        std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
        QImage sunset(320, 200, QImage::Format_RGB32);
        sunset.fill(QColor(230, 120, 40));
        sunset.save(QString::fromStdString(picture));
        ThemeStyle style;
        style.background = BackgroundKind::Image;
        style.imagePath = picture;
        style.dim = 0;
        nlohmann::json element = {{"id", themeID}, {"name", themeName},
                                  {"style", nlohmann::json::parse(style.encoded())}, {"updatedAt", 1.7e12}};
        nlohmann::json settings = {{"onboardingDone", true}, {"theme", themeID}};
        settings["customThemes"] = Settings::encodeData(nlohmann::json::array({element}).dump());
        std::filesystem::create_directories(desktop.home() + "/config/ovra");
        std::ofstream(desktop.home() + "/config/ovra/com.quillmore.ovra.json") << settings.dump();
        std::string work = desktop.calendarsFolder() + "/work";
        std::filesystem::create_directories(work);
        std::ofstream(work + "/displayname") << "Work";
    }
    ~EditingDesktop()
    {
        if (::testing::Test::HasFailure())
            std::cout << desktop.log();
    }

    std::unique_ptr<ChildProcess> start()
    {
        return desktop.startOvra({}, {{"OVRA_LOG", "info"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    }
    // Starts the executable and waits for it to run; false when it didn't in time.
    bool launch(std::unique_ptr<ChildProcess>& app)
    {
        size_t before = desktop.log().size();
        app = start();
        return waitUntil([&] { return desktop.log().find("Ovra is running", before) != std::string::npos; }, 30s);
    }

    std::vector<Element> elements() const { return desktop.accessibleElements(); }
    // The laid-out elements of that name, as the bridge lists them.
    std::vector<Element> named(const std::string& name) const
    {
        std::vector<Element> out;
        for (const Element& e : elements())
            if (e.name == name && e.width > 0 && e.height > 0)
                out.push_back(e);
        return out;
    }
    bool appears(const std::string& name, std::chrono::milliseconds limit = 15s) const
    {
        return waitUntil([&] { return !named(name).empty(); }, limit);
    }
    bool gone(const std::string& name, std::chrono::milliseconds limit = 15s) const
    {
        return waitUntil([&] { return named(name).empty(); }, limit);
    }
    int clickAt(int x, int y) const
    {
        return desktop.run("/usr/bin/xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }
    // Clicks the first element of the name; false when there was none in time.
    bool click(const std::string& name)
    {
        if (!appears(name))
            return false;
        auto found = named(name);
        return !found.empty() && clickAt(found[0].centreX(), found[0].centreY()) == 0;
    }
    // Clicks elements of the name (the dock lists its open and its folded face) until `shows` appears.
    bool clickUntil(const std::string& name, const std::string& shows)
    {
        if (!appears(name))
            return false;
        for (const Element& e : named(name)) {
            clickAt(e.centreX(), e.centreY());
            if (appears(shows, 5s))
                return true;
        }
        return false;
    }
    std::string listing() const
    {
        std::string all;
        for (const Element& e : elements())
            all += e.role + " «" + e.name + "» " + std::to_string(e.x) + "," + std::to_string(e.y) + "\n";
        return all;
    }
    void save(const std::string& name) const { desktop.grab().save(QString::fromStdString(pngPath(name))); }

    // Opens the menu with a double Alt tap and turns to the Appearance page's Customize panel.
    bool openCustomize()
    {
        if (desktop.run("/usr/bin/xdotool", {"key", "--delay", "120", "alt", "alt"}) != 0)
            return false;
        if (!waitUntil([&] { return desktop.coveringWindows() == 1; }, 15s))
            return false;
        // The compass's Appearance tab, centred 105 points above the bottom edge.
        std::this_thread::sleep_for(1500ms);
        clickAt(640, 695);
        return clickUntil("Customize", "Delete theme");
    }

    // The stored user themes' ids and picture paths, read as the file holds them (this process's
    // own folders aren't the desktop's, so its theme reader would drop the paths).
    std::vector<std::pair<std::string, std::string>> storedThemes() const
    {
        nlohmann::json settings = desktop.settings();
        if (!settings.is_object() || !settings.contains("customThemes") || !settings["customThemes"].is_object())
            return {};
        auto bytes = base64::decode(settings["customThemes"].value("$data", ""));
        nlohmann::json list = nlohmann::json::parse(bytes.value_or(""), nullptr, false);
        std::vector<std::pair<std::string, std::string>> out;
        if (list.is_array())
            for (const nlohmann::json& theme : list) {
                const nlohmann::json* style = theme.contains("style") ? &theme["style"] : nullptr;
                out.push_back({theme.value("id", ""),
                               style && style->contains("imagePath") ? style->value("imagePath", "") : ""});
            }
        return out;
    }
    // The stored theme's "dim" (nothing when it isn't stored).
    std::optional<double> storedDim() const
    {
        nlohmann::json settings = desktop.settings();
        if (!settings.is_object() || !settings.contains("customThemes") || !settings["customThemes"].is_object())
            return std::nullopt;
        auto bytes = base64::decode(settings["customThemes"].value("$data", ""));
        nlohmann::json list = nlohmann::json::parse(bytes.value_or(""), nullptr, false);
        if (!list.is_array() || list.empty() || !list[0].contains("style") || !list[0]["style"].contains("dim") ||
            !list[0]["style"]["dim"].is_number())
            return std::nullopt;
        return list[0]["style"]["dim"].get<double>();
    }
    bool tombstoned() const
    {
        nlohmann::json settings = desktop.settings();
        return settings.is_object() && settings.contains("deletedThemes") && settings["deletedThemes"].is_object() &&
               settings["deletedThemes"].contains(themeID);
    }
    std::string clipboard() const
    {
        std::string out;
        desktop.run("/usr/bin/xclip", {"-o", "-selection", "clipboard"}, {}, &out);
        return out;
    }

    DesktopSession desktop{"1280x800x24"};
    std::string picture;

private:
    std::unique_ptr<ChildProcess> accessibility_;
};

} // namespace

// Delete, then quit inside the 6 s window, with or without Undo first; then start again. Either
// way there is no half state: never a theme without its picture, a picture without its theme, or a
// tombstone beside a live theme.
TEST(ThemeEditingPeer, ADeletionQuitInsideTheUndoWindowHoldsOrIsUndoneAcrossARestart)
{
    struct Row {
        const char* name;
        bool undo;
    };
    const Row rows[] = {{"deleted, then quit within 6 s: gone for good", false},
                        {"deleted, undone, then quit: back with its picture", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditingDesktop d;
        std::unique_ptr<ChildProcess> app;
        ASSERT_TRUE(d.launch(app)) << "the executable didn't start";
        ASSERT_TRUE(d.openCustomize()) << "no Customize panel with Delete theme:\n" << d.listing();

        if (row.undo) {
            // The link goes to the real clipboard and reads back as the theme.
            ASSERT_TRUE(d.click("Link"));
            std::string link;
            EXPECT_TRUE(waitUntil([&] { return (link = d.clipboard()).rfind("ovra://theme?d=", 0) == 0; }, 10s))
                << "the clipboard holds «" << link << "»";
            if (link.rfind("ovra://theme?d=", 0) == 0)
                EXPECT_EQ(ThemeSharing::readLink(link).name, themeName);
        }

        ASSERT_TRUE(d.click("Delete theme"));
        auto deleted = std::chrono::steady_clock::now();
        std::string undoLine = std::string("Deleted \u201C") + themeName + "\u201D";
        if (!row.undo) {
            // The window is only 6 s long and a listing of the accessibility tree is slow on a busy
            // machine: this row watches the settings file, which is quick, and quits.
            ASSERT_TRUE(waitUntil([&] { return d.storedThemes().empty(); }, 5s)) << "the deletion is stored at once";
            EXPECT_TRUE(std::filesystem::exists(d.picture)) << "the picture waits for the undo window";
            ASSERT_LT(std::chrono::steady_clock::now() - deleted, 5s) << "too late to quit inside the undo window";
        } else {
            // The undo line and its button, from one listing.
            std::optional<Element> undo;
            ASSERT_TRUE(waitUntil(
                [&] {
                    bool line = false;
                    undo.reset();
                    for (const Element& e : d.elements()) {
                        line = line || e.name == undoLine;
                        if (e.name == "Undo" && e.width > 0 && e.height > 0)
                            undo = e;
                    }
                    return line && undo;
                },
                5s))
                << d.listing();
            d.save("theme-trash-undo-line-undo");
            EXPECT_TRUE(d.storedThemes().empty()) << "the deletion is stored at once";
            ASSERT_EQ(d.clickAt(undo->centreX(), undo->centreY()), 0);
            ASSERT_TRUE(d.gone(undoLine)) << "Undo took the undo line away";
            ASSERT_TRUE(waitUntil([&] { return d.storedThemes().size() == 1; }, 5s)) << "Undo stored the theme again";
        }
        // Quit inside the 6 s window of the deletion.
        app->kill(SIGTERM);
        EXPECT_EQ(app->wait(), 0);

        auto expectSettled = [&](const char* when) {
            auto stored = d.storedThemes();
            if (row.undo) {
                ASSERT_EQ(stored.size(), 1u) << when;
                EXPECT_EQ(stored[0].first, themeID) << when;
                EXPECT_EQ(stored[0].second, d.picture) << when << ": the theme keeps its picture";
                EXPECT_TRUE(std::filesystem::exists(d.picture)) << when << ": the picture is still there";
                EXPECT_FALSE(d.tombstoned()) << when << ": an undone deletion leaves no tombstone";
            } else {
                EXPECT_TRUE(stored.empty()) << when;
                EXPECT_FALSE(std::filesystem::exists(d.picture)) << when << ": the picture went with the quit";
                EXPECT_TRUE(d.tombstoned()) << when << ": the deletion is remembered";
            }
        };
        expectSettled("after the quit");
        ASSERT_TRUE(d.launch(app)) << "the executable didn't start again";
        std::this_thread::sleep_for(2s);
        expectSettled("after the restart");
        app->kill(SIGTERM);
        EXPECT_EQ(app->wait(), 0);
    }
}

namespace {

// The mean brightness (0 to 255) of a region of a picture.
double brightness(const QImage& picture, QRect region)
{
    double sum = 0;
    int count = 0;
    for (int y = region.top(); y < region.bottom(); y += 4)
        for (int x = region.left(); x < region.right(); x += 4) {
            QColor c = picture.pixelColor(x, y);
            sum += (c.red() + c.green() + c.blue()) / 3.0;
            ++count;
        }
    return count ? sum / count : 0;
}

} // namespace

// A real pointer drag on "Darken": each step is stored as it happens and the preview darkens.
TEST(ThemeEditingPeer, DraggingDarkenStoresEachStepAndDarkensThePreview)
{
    EditingDesktop d;
    std::unique_ptr<ChildProcess> app;
    ASSERT_TRUE(d.launch(app)) << "the executable didn't start";
    ASSERT_TRUE(d.openCustomize()) << "no Customize panel:\n" << d.listing();
    ASSERT_TRUE(d.appears("Darken")) << d.listing();
    std::optional<Element> slider;
    for (const Element& e : d.named("Darken"))
        if (e.role == "slider")
            slider = e;
    ASSERT_TRUE(slider) << d.listing();
    std::optional<double> before = d.storedDim();
    ASSERT_TRUE(before);
    // The preview is what shows left of the panel.
    QRect preview(40, 120, std::max(slider->x - 120, 80), 400);
    std::this_thread::sleep_for(1s);
    QImage lighter = d.desktop.grab();

    auto xdotool = [&](std::vector<std::string> arguments) { return d.desktop.run("/usr/bin/xdotool", arguments); };
    int y = slider->centreY();
    int x0 = slider->x + 8, x1 = slider->x + slider->width * 3 / 4;
    ASSERT_EQ(xdotool({"mousemove", std::to_string(x0), std::to_string(y)}), 0);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
    // What the file holds after each step, read while the pointer is still down.
    std::vector<double> seen;
    for (int i = 1; i <= 12; ++i) {
        xdotool({"mousemove", std::to_string(x0 + (x1 - x0) * i / 12), std::to_string(y)});
        std::this_thread::sleep_for(60ms);
        if (auto now = d.storedDim(); now && (seen.empty() || seen.back() != *now))
            seen.push_back(*now);
    }
    std::this_thread::sleep_for(300ms);
    d.save("theme-editing-darken-drag");
    std::optional<double> held = d.storedDim();
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    std::string steps;
    for (double v : seen)
        steps += std::to_string(v) + " ";
    EXPECT_GE(seen.size(), 3u) << "the drag's steps are stored as they happen, not only at the end: " << steps;
    ASSERT_TRUE(held);
    EXPECT_EQ(*before, 0);
    EXPECT_NEAR(*held, 0.9 * 3 / 4, 0.1) << "stored before the pointer let go, three quarters along: " << steps;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(d.storedDim(), held) << "letting go writes nothing more";
    std::this_thread::sleep_for(1s);
    QImage darker = d.desktop.grab();
    EXPECT_LT(brightness(darker, preview), brightness(lighter, preview) - 10) << "the preview didn't darken";
    app->kill(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
}
