// The application's own views and icon, laid out and drawn off screen.
#include "app/MenuBarIcon.h"
#include "app/OnboardingPage.h"
#include "app/SigningInView.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "themes/StillBackground.h"
#include "ui/Image.h"
#include "ui/StatusItem.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ovra;

namespace {

// Where the pictures go when OVRA_APP_PNG names a folder (to look at them).
void keep(ViewHost& host, const std::string& name)
{
    if (const char* folder = std::getenv("OVRA_APP_PNG"))
        host.writePng(std::string(folder) + "/" + name + ".png", 2);
}

void click(ViewHost& host, const std::string& id)
{
    host.update();
    auto frame = host.frameOf(id);
    ASSERT_TRUE(frame) << id;
    Point p{frame->x + frame->width / 2, frame->y + frame->height / 2};
    host.handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
    host.handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
}

int coverage(const QImage& image)
{
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 127;
    return covered;
}

} // namespace

TEST(AppViews, TheSetupPageButtonsReachTheirActions)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    std::vector<std::string> pressed;
    for (auto* themeID : {"midnight", "paper"}) {
        OnboardingPage page;
        page.connected = {"ada@example.com", "Calendars on this computer"};
        page.theme = OverlayTheme::named(themeID);
        page.onTryIt = [&] { pressed.push_back("tryIt"); };
        page.onLater = [&] { pressed.push_back("later"); };
        page.onDone = [&] { pressed.push_back("done"); };
        ViewHost host([page] { return ZStack({StillBackground(page.theme), page.body()}); }, {960, 540});
        host.update();
        keep(host, std::string("setup-") + themeID);
        for (auto* id : {"tryIt", "later", "done"})
            click(host, id);
    }
    EXPECT_EQ(pressed, (std::vector<std::string>{"tryIt", "later", "done", "tryIt", "later", "done"}));
    MainLoop::setMain(nullptr);
}

TEST(AppViews, TheSignInWindowsCancelCancels)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    int cancelled = 0;
    ViewHost host([&] { return SigningInView([&] { ++cancelled; }); }, {320, 160});
    host.update();
    EXPECT_EQ(host.fittingSize().width, 320);
    keep(host, "signing-in");
    host.update();
    // The Cancel button is the last thing in the column, centred.
    Point p{160, host.fittingSize().height - 28 - 10};
    host.handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
    host.handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
    EXPECT_EQ(cancelled, 1);
    MainLoop::setMain(nullptr);
}

TEST(AppViews, TheIconScalesWithItsSizeAndTheBadgeSitsInTheCorner)
{
    QImage small = MenuBarIcon::make(18, 2).qt();
    QImage large = MenuBarIcon::make(36, 1).qt();
    ASSERT_EQ(small.size(), QSize(36, 36));
    EXPECT_EQ(large.size(), QSize(36, 36));
    EXPECT_NEAR(coverage(small), coverage(large), 4);
    EXPECT_GT(coverage(small), 36 * 36 / 5);
    // The day marks: one at full opacity, the others at 0.4 (the grid has y up).
    auto at = [&](double x, double y) { return qAlpha(small.pixel(int(2 * x), int(36 - 2 * y))); };
    EXPECT_EQ(at(14.75, 7.55), 255);
    EXPECT_NEAR(at(11.75, 4.75), 102, 8);

    QImage plain = StatusItem::compose(MenuBarIcon::make(18, 2), "", 44).qt();
    QImage badged = StatusItem::compose(MenuBarIcon::make(18, 2), " 5m", 44).qt();
    if (const char* folder = std::getenv("OVRA_APP_PNG")) {
        badged.save(QString(folder) + "/tray-5m.png");
        plain.save(QString(folder) + "/tray.png");
        StatusItem::compose(MenuBarIcon::paused(18, 2), "", 44).qt().save(QString(folder) + "/tray-paused.png");
        MenuBarIcon::make(18, 16).qt().save(QString(folder) + "/icon-large.png");
        StatusItem::compose(MenuBarIcon::make(18, 16), " 5m", 288).qt().save(QString(folder) + "/tray-large.png");
    }
    EXPECT_EQ(plain.pixel(2, 2), badged.pixel(2, 2));
    EXPECT_NE(plain.pixel(40, 40), badged.pixel(40, 40));
    // White over a dark halo.
    QColor mark = QColor::fromRgba(plain.pixel(int(2 + 14.75 / 18 * 40), int(2 + (18 - 7.55) / 18 * 40)));
    EXPECT_GT(mark.lightness(), 200);
    QColor outside = QColor::fromRgba(plain.pixel(1, 20));  // beside the page's left edge: the halo
    EXPECT_EQ(outside.lightness(), 0);
}
