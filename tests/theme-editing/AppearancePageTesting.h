#pragma once
// The Appearance page's views off screen for the view tests: a light and a dark page theme, the
// thumbnail helper stood in for (it draws a grey square for each job and keeps what it was asked),
// and a host over the ground the menu window shows.
#include "../themes/ThemeTesting.h"

#include "menu/MenuNavigation.h"
#include "platform/OvraClock.h"
#include "platform/VirtualLoop.h"
#include "theme-editing/AppearanceView.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "ui/Image.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ColorScheme.h"
#include "ui/views/Shapes.h"
#include "ui/views/Stacks.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ovra::testing {

// Where a render named `name` goes: $OVRA_APPEARANCE_RENDERS, else a folder in the temporary one.
inline std::string appearanceRender(const std::string& name)
{
    const char* chosen = std::getenv("OVRA_APPEARANCE_RENDERS");
    std::string dir = chosen ? chosen : (std::filesystem::temp_directory_path() / "ovra-appearance-renders").string();
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".png";
}

inline void labelsOf(const std::vector<AccessibilityElement>& elements, std::vector<std::string>& into)
{
    for (const AccessibilityElement& e : elements) {
        if (!e.label.empty())
            into.push_back(e.label);
        labelsOf(e.children, into);
    }
}

// Whether any label holds `text`.
inline bool has(const std::vector<std::string>& labels, const std::string& text)
{
    return std::any_of(labels.begin(), labels.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

struct Look {
    const char* name;
    const char* pageTheme;
    ColorScheme scheme;
};
inline const Look looks[] = {{"light", "daylight", ColorScheme::Light}, {"dark", "midnight", ColorScheme::Dark}};

class AppearancePageTest : public ThemeSettingsTest {
protected:
    void SetUp() override
    {
        ThemeSettingsTest::SetUp();
        MainLoop::setMain(&loop);
        OvraClock::override = loop.now();
        nav = std::make_shared<MenuNavigation>(true, false, false);
        saved = ThemeThumbnails::runner();
        ThemeThumbnails::startCold(false);
        ThemeThumbnails::runner().run = [this](const ThemeThumbnails::Batch& batch, const std::optional<std::string>&,
                                               const ThemeThumbnails::HelperDone& done) {
            for (const ThemeThumbnails::Job& job : batch.jobs) {
                asked.push_back(job);
                std::vector<std::uint8_t> grey(4 * 4 * 4, 128);
                done(job.digest, Image::fromPremultipliedRGBA(4, 4, grey));
            }
        };
    }
    void TearDown() override
    {
        nav.reset();
        finishThumbnails();
        ThemeThumbnails::runner() = saved;
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
        ThemeSettingsTest::TearDown();
    }
    // Answers the thumbnails still asked for, so no waiting load outlives the test.
    void finishThumbnails()
    {
        loop.advance(std::chrono::seconds(1));
        loop.runUntilSettled();
    }
    AppearanceView page(const Look& look, ThemeTier tier)
    {
        AppearanceView view;
        view.theme = OverlayTheme::named(look.pageTheme);
        view.nav = nav;
        view.state = std::make_shared<AppearanceView::PageState>(tier);
        return view;
    }
    // Lays the view out at that size over the ground the menu window would show, and lets its
    // tasks run.
    std::unique_ptr<ViewHost> host(View view, Size size, ColorScheme scheme)
    {
        Color ground = scheme == ColorScheme::Light ? Color::hex(0xECEFF4) : Color::hex(0x1B2033);
        auto h = std::make_unique<ViewHost>(
            [view, scheme, ground] { return ZStack({Rectangle(ground), view}).environment(colorScheme, scheme); }, size);
        settle(*h);
        return h;
    }
    void settle(ViewHost& h)
    {
        for (int i = 0; i < 3; ++i) {
            h.update();
            loop.runUntilIdle();
        }
        h.update();
    }
    std::vector<std::string> labels(ViewHost& h)
    {
        std::vector<std::string> all;
        labelsOf(h.accessibilityTree(), all);
        return all;
    }

    VirtualLoop loop;
    ThemeThumbnails::Runner saved;
    std::vector<ThemeThumbnails::Job> asked;
    std::shared_ptr<MenuNavigation> nav;
};

} // namespace ovra::testing
