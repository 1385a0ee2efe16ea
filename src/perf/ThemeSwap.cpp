/*
 * Checks that the home widgets are still drawn after a theme is picked on the Appearance page, by
 * rendering a layer and counting the pixels that aren't nearly transparent. themeSwap stores a
 * theme and a two-widget board, opens a menu session and chains delayed steps: measure, show
 * Appearance, pick, measure, go home, measure, exit. Each measurement runs from findBackdrop
 * through Compositor::renderTree to drawnFraction. The steps share one session on themeSwap's
 * stack, which stays alive because that function itself runs the main loop.
 */
#include "perf/ThemeSwap.h"

#include "menu/MenuNavigation.h"
#include "menu/MenuPager.h"
#include "overlay/OverlayWindow.h"
#include "perf/ClickProbe.h"
#include "platform/Printf.h"
#include "platform/Settings.h"
#include "themes/OverlayTheme.h"
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/views/OverlayLiveness.h"
#include "ui/views/ViewHost.h"
#include "widgets/TileGrid.h"
#include "widgets/WidgetGrid.h"
#include "widgets/WidgetScreen.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace ovra::ThemeSwap {

namespace {

constexpr double startAfter = 3;
constexpr double appearanceSettles = 1.5;
constexpr double pickSettles = 0.4;
// Longer than the last progress report at 10 × 0.5 = 5 s, so the verdict comes after the reports.
constexpr double returnSettles = 5.5;
constexpr double reportEvery = 0.5;
constexpr int reports = 10;
constexpr const char* themeKey = "theme";
constexpr std::size_t superLength = 20;

// Null when the variable is unset or empty. A prefix turns on both the pictures and the progress
// lines after the return home.
const char* pictures()
{
    const char* prefix = std::getenv("PROBE_PNG");
    return prefix && *prefix ? prefix : nullptr;
}

struct Found {
    std::shared_ptr<Layer> layer;
    const char* parentKind = nullptr;
};

// Compares each node's hosted layer with the one attached to the pager's backdrop role. The result
// is empty without a window, navigation or attached layer, and also when no node in the window's
// tree hosts that layer.
Found findBackdrop(ClickProbe::Session& session)
{
    Found found;
    OverlayWindow* window = session.window();
    if (!window || !session.nav())
        return found;
    LayerRef attached = session.nav()->pager().attached(MenuPager::Role::Backdrop);
    if (!attached)
        return found;
    window->host().walk(
        [&](const ViewHost::NodeInfo& n) {
            if (n.hosted == attached)
                found = {n.hosted, n.parentKind};
        },
        ViewHost::Walk::IntoHostedTrees);
    return found;
}

// Going through float drops the digits beyond single precision before the text is made.
std::string singleNumber(double value)
{
    return ClickProbe::number(double(float(value)));
}

std::string describe(ClickProbe::Session& session)
{
    Found f = findBackdrop(session);
    if (!f.layer)
        return "";
    return "layer opacity " + singleNumber(f.layer->opacity()) + " hidden " +
           (ClickProbe::hiddenFrom(f.layer.get()) ? "true" : "false") + " frame " + ClickProbe::text(f.layer->frame()) +
           " super " + (f.parentKind ? std::string(f.parentKind).substr(0, superLength) : "-") + " sublayers " +
           std::to_string(f.layer->sublayers().size());
}

// One sampled band of columns over the sampled rows: the fraction of drawn pixels.
double bandFraction(std::span<const std::uint8_t> rgba, int width, int height, int firstColumn, int columns)
{
    // A height of 100 scans rows 0 to 24 and 75 to 99, leaving out the middle half.
    int rows = height / 4;
    long drawn = 0, sampled = 0;
    auto scan = [&](int row) {
        const std::uint8_t* line = rgba.data() + std::size_t(row) * std::size_t(width) * 4;
        // Four bytes a pixel with alpha last: an alpha of 12 isn't drawn, 13 is.
        for (int x = firstColumn; x < firstColumn + columns; ++x, ++sampled)
            if (line[std::size_t(x) * 4 + 3] > alphaDrawn)
                ++drawn;
    };
    for (int r = 0; r < rows; ++r)
        scan(r);
    for (int r = height - rows; r < height; ++r)
        scan(r);
    // A picture under 4 pixels wide has bands without columns; dividing by at least 1 then gives
    // 0.
    return double(drawn) / double(std::max(1L, sampled));
}

} // namespace

MyWidgets::Stored probeHomeBoard()
{
    WidgetSpot music = WidgetGrid::onGrid(TileGrid::starter(WidgetKind::Music, WidgetScreen::Home));
    music.x = 0.02;
    music.y = 0.04;
    WidgetSpot bluetooth = WidgetGrid::onGrid(TileGrid::starter(WidgetKind::Bluetooth, WidgetScreen::Home));
    bluetooth.x = 0.98;
    bluetooth.y = 0.04;
    bluetooth.align = "trailing";
    MyWidgets::Stored record;
    record.boards[std::string(rawValue(WidgetScreen::Home))] = {music, bluetooth};
    return record;
}

double drawnFraction(std::span<const std::uint8_t> rgba, int width, int height)
{
    // The length test keeps the scans inside the buffer: 100 × 40 pixels need 16000 bytes.
    if (width <= 0 || height / 4 == 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4)
        return 0;
    int columns = width / 4;
    return std::min(bandFraction(rgba, width, height, 0, columns),
                    bandFraction(rgba, width, height, width - columns, columns));
}

std::shared_ptr<Layer> backdrop(ClickProbe::Session& session)
{
    return findBackdrop(session).layer;
}

// The -1 for a failed measurement lies below drawnEnough, so it ends as GONE and not as a pass.
double drawn(ClickProbe::Session& session)
{
    std::shared_ptr<Layer> layer = backdrop(session);
    if (!layer)
        return -1;
    Size bounds = layer->bounds().size();
    // At a quarter scale a side under 4 points has no whole pixel: 3 × 0.25 = 0.75 truncates to 0.
    if (int(bounds.width * scale) <= 0 || int(bounds.height * scale) <= 0)
        return -1;
    Image picture = Compositor::renderTree(layer, bounds, scale, mediaTime());
    if (picture.isNull())
        return -1;
    // Numbered in measurement order: a picture that can't be written still takes its number.
    if (const char* prefix = pictures())
        picture.writePng(std::string(prefix) + "-" + std::to_string(++session.shot) + ".png");
    std::vector<std::uint8_t> rgba = picture.premultipliedRGBA();
    return drawnFraction(rgba, picture.pixelWidth(), picture.pixelHeight());
}

bool drawnAfter(double fraction)
{
    return fraction > drawnEnough;
}

// The number is rounded but the test isn't: 0.052 prints as 0.05 OK, 0.048 as 0.05 GONE.
std::string verdictLine(const std::string& picked, double fraction)
{
    return formatted("after picking %s on Appearance: widgets drawn %.2f %s", picked.c_str(), fraction,
                        drawnAfter(fraction) ? "OK" : "GONE");
}

int themeSwap(const std::vector<std::string>& arguments, const ClickProbe::Services& services)
{
    std::string from = arguments.size() > 0 ? arguments[0] : "midnight";
    std::string pick = arguments.size() > 1 ? arguments[1] : "aurora";
    Settings& settings = Settings::standard();
    // Theme and board are stored before the session shows its menu, so both are in place when it
    // opens.
    settings.set(themeKey, from);
    MyWidgets::shared().save(probeHomeBoard());
    ClickProbe::Session s(services);
    s.showMenu(OverlayTheme::named(from));
    s.fadeWindows();

    // Each step schedules the next, so the delays add up: Appearance at 3 s, the pick at 4.5 s,
    // home again at 4.9 s and the verdict at 10.4 s, plus the time the steps themselves take.
    s.after(startAfter, [&s, &settings, pick] {
        s.print(formatted("before: widgets drawn %.2f", drawn(s)));
        s.nav()->setShowingAppearance(true);
        s.after(appearanceSettles, [&s, &settings, pick] {
            settings.set(themeKey, pick);
            s.after(pickSettles, [&s, pick] {
                s.print(formatted("on Appearance (hidden there): widgets drawn %.2f", drawn(s)));
                s.nav()->setShowingAppearance(false);
                if (pictures())
                    for (int i = 1; i <= reports; ++i)
                        s.after(i * reportEvery, [&s, i] {
                            std::string description = describe(s);
                            double d = drawn(s);
                            s.print(formatted("  +%.1fs drawn %.2f ", i * reportEvery, d) + description + " live " +
                                    (s.nav()->homeLive()->live.get() ? "true" : "false"));
                        });
                // Scheduled beside the progress reports, not after the last one, so its delay also
                // counts from the return home.
                s.after(returnSettles, [&s, pick] {
                    double d = drawn(s);
                    s.print(verdictLine(pick, d));
                    s.exit(drawnAfter(d) ? 0 : 1);
                });
            });
        });
    });
    // Blocks while the steps run. The status set on the session wins; the loop's own counts only
    // if none was set.
    int status = MainLoop::main().run();
    return s.exitStatus().value_or(status);
}

} // namespace ovra::ThemeSwap
