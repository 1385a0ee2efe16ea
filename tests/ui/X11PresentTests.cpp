/*
 * Measures how much of a window reaches the X server when a small part of it changes. A countdown
 * card is drawn in a 1280 × 720 and a 3840 × 2160 window, and a separate X connection collects the
 * damage the server reports. The watch starts after the first frames have settled and is emptied
 * before each measurement, so it sees an idle frame and then a single tick. The compositor's own
 * pixel count must be the same for both window sizes.
 */
#include "ui/ShapeLayer.h"
#include "ui/TextLayer.h"
#include "ui/Window.h"

#include "platform/VirtualLoop.h"

#include "XvfbChild.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#undef None
#undef Bool
#undef Status

#include <gtest/gtest.h>

using namespace ovra;

namespace {

// A countdown card in the middle of a full-screen window.
struct Countdown {
    std::shared_ptr<TextLayer> time = TextLayer::make();
    std::shared_ptr<ShapeLayer> ring = ShapeLayer::make();

    explicit Countdown(ovra::Window& window)
    {
        Size size = window.root()->bounds().size();
        auto backdrop = GradientLayer::make();
        backdrop->setFrame({0, 0, size.width, size.height});
        backdrop->setColors({Color::hex(0x1b1f3a), Color::hex(0x0e6b73)});
        window.root()->addSublayer(backdrop);
        auto card = Layer::make();
        card->setFrame({size.width / 2 - 300, size.height / 2 - 220, 600, 440});
        card->setCornerRadius(32);
        card->setMasksToBounds(true);
        card->setBackgroundColor(Color::white(1, 0.12));
        window.root()->addSublayer(card);
        ring->setFrame({200, 170, 200, 200});
        // Radius 90 plus half of the 12-point line reaches 96 points from the centre, which stays
        // inside the 200-point frame.
        ring->setPath(Path::circle({100, 100}, 90));
        ring->setFillColor(Color::clear());
        ring->setStrokeColor(Color::hex(0x7cf2d0));
        ring->setLineWidth(12);
        card->addSublayer(ring);
        time->setFrame({200, 240, 200, 60});
        TextStyle digits;
        // Digits of equal width keep the centred text from shifting when the time changes.
        digits.font = ovra::Font::system(48, FontWeight::Semibold).withMonospacedDigits();
        digits.fill = Color::white();
        digits.alignment = HAlign::Center;
        time->setStyle(digits);
        time->setText("5:00");
        card->addSublayer(time);
    }
    // The text runs from 4:50 to 4:59 and repeats, while the ring drains over 300 s: tick(1) shows
    // 4:51 and ends the stroke at about 0.997.
    void tick(int seconds)
    {
        time->setText("4:" + std::to_string(50 + seconds % 10));
        ring->setStrokeEnd(1 - seconds / 300.0);
    }
};

// Damage reports for one window, from a connection of our own (what any X client would see).
class DamageWatch {
public:
    explicit DamageWatch(unsigned long window) : display_(XOpenDisplay(nullptr))
    {
        int error = 0;
        // The query also fills in event_, the server's base number for this extension's events,
        // which take() needs to recognise them. If it fails, damage_ stays 0 and ok() returns
        // false.
        if (display_ && XDamageQueryExtension(display_, &event_, &error))
            damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
        XSync(display_, 0);
    }
    ~DamageWatch()
    {
        if (damage_)
            XDamageDestroy(display_, damage_);
        if (display_)
            XCloseDisplay(display_);
    }
    bool ok() const { return damage_ != 0; }
    // Everything reported since the last call.
    QRegion take()
    {
        // The round trip brings in the reports for everything the server has already drawn, so
        // XPending sees them.
        XSync(display_, 0);
        QRegion region;
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == event_ + XDamageNotify) {
                auto* d = reinterpret_cast<XDamageNotifyEvent*>(&e);
                // Adding to a region merges overlapping reports, so an area drawn twice counts
                // once in area().
                region += QRect(d->area.x, d->area.y, d->area.width, d->area.height);
            }
        }
        return region;
    }

private:
    Display* display_;
    int event_ = 0;
    Damage damage_ = 0;
};

void settle()
{
    for (int i = 0; i < 20; ++i)
        QGuiApplication::processEvents();
    QGuiApplication::sync();
}

double area(const QRegion& r)
{
    double a = 0;
    for (const QRect& rect : r)
        a += double(rect.width()) * rect.height();
    return a;
}

} // namespace

// The X server sees only the countdown's text and ring change on a tick, on a 4K window as on a
// small one: what a tick costs is its region, not the window.
TEST(X11Present, ACountdownTickFlushesOnlyItsRegion)
{
    if (rerunOnXvfb("3840x2160x24"))
        return;
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    auto backend = makeX11WindowBackend();
    double tickPixels[2] = {};
    const Rect frames[] = {{0, 0, 1280, 720}, {0, 0, 3840, 2160}};
    for (int i = 0; i < 2; ++i) {
        WindowOptions options;
        options.frame = frames[i];
        options.level = WindowLevel::ScreenSaver;
        // In manual mode the test draws each frame by calling pump, so it decides what falls
        // between two calls to take().
        ovra::Window window(*backend, options, FrameClock::Mode::Manual);
        Countdown countdown(window);
        window.show();
        for (int round = 0; round < 5; ++round) { // mapped, exposed and drawn whole
            settle();
            window.clock().pump();
        }
        settle();
        auto* qwindow = dynamic_cast<QWindow*>(&window.native());
        ASSERT_TRUE(qwindow);
        DamageWatch watch(qwindow->winId());
        ASSERT_TRUE(watch.ok()) << "no DAMAGE extension";
        watch.take();
        window.clock().pump(); // nothing changed: nothing drawn or flushed
        settle();
        QRegion idle = watch.take();
        EXPECT_TRUE(idle.isEmpty()) << idle.boundingRect().x() << "," << idle.boundingRect().y() << " "
                                    << idle.boundingRect().width() << "×" << idle.boundingRect().height();

        // The counter keeps adding up, so the cost of the tick is the difference between its
        // values before and after.
        auto before = window.compositor().counters().damagedPixels;
        countdown.tick(1);
        ASSERT_TRUE(window.clock().pump());
        settle();
        QRegion flushed = watch.take();
        tickPixels[i] = double(window.compositor().counters().damagedPixels - before);
        // The card's ring and text, in window coordinates, with a little room for antialiasing.
        double cx = frames[i].width / 2 - 300, cy = frames[i].height / 2 - 220;
        // The ring's frame starts at (200, 170) in the card and is 200 points wide and high, which
        // leaves 10 points of room on each side. In the small window the card starts at (340,
        // 140), so the region starts at (530, 300). The text lies inside the same square.
        QRegion expected = QRect(int(cx) + 190, int(cy) + 160, 220, 220);
        EXPECT_FALSE(flushed.isEmpty());
        EXPECT_TRUE((flushed - expected).isEmpty()) << "flushed outside the ring and text: "
                                                    << (flushed - expected).boundingRect().width() << "×"
                                                    << (flushed - expected).boundingRect().height();
        EXPECT_LT(area(flushed), 220.0 * 220);
        // A lower bound, so that a stray flush of a few pixels does not pass for a drawn tick.
        EXPECT_GT(area(flushed), 100.0 * 40);
    }
    // Exact equality can hold because the card sits at whole pixels in both windows, (340, 140)
    // and (1620, 860), and the same tick changes it.
    EXPECT_EQ(tickPixels[0], tickPixels[1]) << "a tick on the 4K window redraws more than its region";
    MainLoop::setMain(nullptr);
}
