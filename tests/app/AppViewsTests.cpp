// The application's own views and icon, laid out and drawn off screen.
#include "app/SigningInView.h"
#include "kit/StillBackground.h"
#include "platform/VirtualLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/MenuBarIcon.h"
#include "ui/StatusItem.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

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

    QImage plain = StatusItem::compose(MenuBarIcon::make(18, 2), "", 44, StatusItem::Panel::Dark).qt();
    QImage badged = StatusItem::compose(MenuBarIcon::make(18, 2), " 5m", 44, StatusItem::Panel::Dark).qt();
    if (const char* folder = std::getenv("OVRA_APP_PNG")) {
        badged.save(QString(folder) + "/tray-5m.png");
        plain.save(QString(folder) + "/tray.png");
        StatusItem::compose(MenuBarIcon::paused(18, 2), "", 44, StatusItem::Panel::Dark).qt().save(QString(folder) + "/tray-paused.png");
        MenuBarIcon::make(18, 16).qt().save(QString(folder) + "/icon-large.png");
        StatusItem::compose(MenuBarIcon::make(18, 16), " 5m", 288, StatusItem::Panel::Dark).qt().save(QString(folder) + "/tray-large.png");
    }
    EXPECT_EQ(plain.pixel(2, 2), badged.pixel(2, 2));
    EXPECT_NE(plain.pixel(40, 40), badged.pixel(40, 40));
}

namespace {

// The icon laid over a panel of that colour.
QImage onPanel(const QImage& icon, QColor panel)
{
    QImage out(icon.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(panel);
    QPainter(&out).drawImage(0, 0, icon);
    return out;
}

// Pixels that stand out from the panel by at least that many of the 255 steps of lightness; with
// `opaque`, only the icon's own opaque pixels count.
int standingOut(const QImage& seen, const QImage& icon, QColor panel, int steps, bool opaque = false)
{
    int count = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            count += (!opaque || qAlpha(icon.pixel(x, y)) == 255) &&
                     std::abs(QColor::fromRgba(seen.pixel(x, y)).lightness() - panel.lightness()) >= steps;
    return count;
}

} // namespace

TEST(AppViews, TheTrayIconReadsOnLightAndDarkPanelsWithABadgeThatCanBeRead)
{
    const int pixels = 22;
    Image glyph = MenuBarIcon::make(18, pixels / 18.0);
    int drawn = coverage(glyph.qt());
    for (auto tone : {StatusItem::Panel::Light, StatusItem::Panel::Dark}) {
        QImage icon = StatusItem::compose(glyph, "", pixels, tone).qt();
        for (QColor panel : {QColor(Qt::white), QColor(0xdd, 0xdd, 0xdd), QColor(0x80, 0x80, 0x80), QColor(0x22, 0x22, 0x22),
                             QColor(Qt::black)}) {
            QImage seen = onPanel(icon, panel);
            if (const char* folder = std::getenv("OVRA_APP_PNG"))
                for (const char* title : {"", " 5m", " now"})
                    onPanel(StatusItem::compose(MenuBarIcon::make(18, 88 / 18.0), title, 88, tone).qt(), panel)
                        .save(QString("%1/tray-%2-%3on-%4.png")
                                  .arg(folder, tone == StatusItem::Panel::Light ? "light" : "dark",
                                       QString(title).trimmed() + (*title ? "-" : ""), panel.name().mid(1)));
            // The shapes keep a clear edge on a panel of either tone (ink or rim stand out)...
            std::string what = std::string(tone == StatusItem::Panel::Light ? "light" : "dark") + " icon on " +
                               panel.name().toStdString();
            EXPECT_GE(standingOut(seen, icon, panel, 96), drawn * 2 / 3) << what;
            // ...and on a panel of its own tone the ink itself is in strong contrast.
            bool ownTone = (panel.lightness() > 160) == (tone == StatusItem::Panel::Light);
            if (ownTone && panel.lightness() != 128)
                EXPECT_GE(standingOut(seen, icon, panel, 150, true), drawn / 3) << what;
        }
        // The badge's letters are tall enough to read at the tray's usual 22 pixels.
        QImage plain = StatusItem::compose(glyph, "", pixels, tone).qt();
        QImage badged = StatusItem::compose(glyph, " 5m", pixels, tone).qt();
        QColor letters = tone == StatusItem::Panel::Light ? QColor(Qt::white) : QColor(20, 20, 24);
        QRect pill;
        for (int y = 0; y < pixels; ++y)
            for (int x = 0; x < pixels; ++x)
                if (badged.pixel(x, y) != plain.pixel(x, y))
                    pill |= QRect(x, y, 1, 1);
        int top = pixels, bottom = -1;
        for (int y = pill.top() + 2; y <= pill.bottom() - 2; ++y)
            for (int x = pill.left() + 2; x <= pill.right() - 2; ++x) {
                QColor c = QColor::fromRgba(badged.pixel(x, y));
                if (c.alpha() > 200 && std::abs(c.lightness() - letters.lightness()) < 60) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        EXPECT_GE(bottom - top + 1, 7) << "the badge's letters are " << bottom - top + 1 << " pixels tall";
    }
}
