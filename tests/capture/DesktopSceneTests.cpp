#include "capture/DesktopScene.h"

#include "platform/Folders.h"
#include "platform/OvraClock.h"
#include "themes/ThemeImages.h"
#include "ui/Image.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace ovra;

namespace {

constexpr double recordingScale = 4.0 / 3.0;

Image render(const std::string& menuBarText)
{
    DesktopScene scene{menuBarText};
    ViewHost host([scene] { return scene.body(); }, {1440, 900});
    return host.renderImage(recordingScale);
}

// Bytes of a colour, for messages and comparisons.
struct Rgb {
    int r, g, b;
};
Rgb at(const Image& image, double xPoints, double yPoints)
{
    Color c = image.pixel(int(xPoints * recordingScale), int(yPoints * recordingScale));
    return {int(c.red * 255 + 0.5), int(c.green * 255 + 0.5), int(c.blue * 255 + 0.5)};
}

// The shipped pictures swapped for an empty folder (and the cache emptied) while it lives.
class NoPictures {
public:
    NoPictures() : previous_(ThemeImages::resourceFolder())
    {
        folder_ = folders::temporary() + "/desktop-scene-no-pictures";
        std::filesystem::create_directories(folder_);
        ThemeImages::setResourceFolder(folder_);
        ThemeImages::cache().clear();
    }
    ~NoPictures()
    {
        ThemeImages::setResourceFolder(previous_);
        ThemeImages::cache().clear();
        std::filesystem::remove_all(folder_);
    }

private:
    std::string previous_, folder_;
};

} // namespace

// At the recordings' scale the scene is 1920×1200 pixels: the windows, the dock and the menu bar sit
// where they are laid out, whatever the wallpaper.
TEST(DesktopScene, LayoutAtTheRecordingScale)
{
    Image image = render(" 1m");
    ASSERT_EQ(image.pixelWidth(), 1920);
    ASSERT_EQ(image.pixelHeight(), 1200);

    struct Probe {
        const char* what;
        double x, y;
        bool (*holds)(Rgb);
    } probes[] = {
        {"the roadmap window's page", 500, 640, [](Rgb c) { return c.r >= 245 && c.g >= 245 && c.b >= 245; }},
        {"the inbox window's page over the roadmap", 1200, 620, [](Rgb c) { return c.r >= 245 && c.g >= 245 && c.b >= 245; }},
        {"the roadmap's heading bar", 300, 220, [](Rgb c) { return c.r < 90 && c.g < 90 && c.b < 90; }},
        {"the first dock tile (blue)", 503, 835, [](Rgb c) { return c.b > c.r + 80; }},
        {"the second dock tile (red)", 565, 835, [](Rgb c) { return c.r > c.b + 80; }},
        {"below the dock: no window page", 720, 895, [](Rgb c) { return !(c.r >= 245 && c.g >= 245 && c.b >= 245); }},
    };
    for (const Probe& p : probes) {
        Rgb c = at(image, p.x, p.y);
        EXPECT_TRUE(p.holds(c)) << p.what << ": " << c.r << "," << c.g << "," << c.b;
    }
}

// The same text always gives the same picture: the menu bar's clock is drawn, not read.
TEST(DesktopScene, TheClockDoesNotChangeThePicture)
{
    OvraClock::override = std::chrono::system_clock::from_time_t(1'700'000'000);
    Image first = render(" 1m");
    OvraClock::override = std::chrono::system_clock::from_time_t(1'800'000'000);
    Image second = render(" 1m");
    OvraClock::override.reset();
    EXPECT_TRUE(first == second);
    // The status text is drawn: another one changes the menu bar.
    EXPECT_FALSE(first == render(""));
}

// Without the "zen" picture the wallpaper is the indigo-to-black gradient; the rest is unchanged.
TEST(DesktopScene, WithoutThePictureTheWallpaperIsAGradient)
{
    Image withPicture = render(" 1m");
    NoPictures none;
    Image image = render(" 1m");
    Rgb top = at(image, 60, 60), bottom = at(image, 60, 895);
    EXPECT_TRUE(top.b > top.g + 60 && top.r > top.g) << top.r << "," << top.g << "," << top.b;
    EXPECT_LE(std::max({bottom.r, bottom.g, bottom.b}), 12) << bottom.r << "," << bottom.g << "," << bottom.b;
    for (auto [x, y] : {std::pair{500.0, 640.0}, {1200.0, 620.0}}) {
        Rgb a = at(image, x, y), b = at(withPicture, x, y);
        EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
    }
}
