/*
 * Keeps a tray icon with a menu, and paints its picture from a coverage mask and an optional badge
 * text. The constructor builds the menu at once but creates the icon only when a tray host is
 * registered on the session bus or a waiting time has run out. The setters store their values at
 * any time, and refresh brings them to the icon once both it and an image exist. Clicks and menu
 * entries end in the onActivate and onQuit callbacks.
 */
#include "ui/StatusItem.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cmath>
#include <numbers>

namespace ovra {

namespace {

const Log log("status");

// SourceIn keeps the alpha of the coverage and replaces its colour.
QImage tinted(const QImage& coverage, const QColor& color)
{
    QImage out = coverage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

// Strips leading spaces only; text of nothing but spaces becomes empty and so shows no badge.
std::string trimmed(const std::string& text)
{
    size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

} // namespace

struct StatusItem::Tray {
    std::unique_ptr<QSystemTrayIcon> icon;
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<QDBusServiceWatcher> watcher;
    Timer fallback;
};

StatusItem::StatusItem(std::chrono::milliseconds wait) : tray_(std::make_unique<Tray>())
{
    tray_->menu = std::make_unique<QMenu>();
    rebuildMenu();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With a host already there the icon comes at once. Otherwise its registration and the timer
    // race, and install ignores whichever comes second; without a bus only the timer is left.
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(watcherService)) {
        install();
        return;
    }
    if (bus.isConnected()) {
        tray_->watcher = std::make_unique<QDBusServiceWatcher>(watcherService, bus,
                                                                QDBusServiceWatcher::WatchForRegistration);
        // The watcher is also the context object, so the connection goes when it does.
        QObject::connect(tray_->watcher.get(), &QDBusServiceWatcher::serviceRegistered,
                         tray_->watcher.get(), [this](const QString&) { install(); });
    }
    tray_->fallback = MainLoop::main().after(wait, [this] { install(); });
}

StatusItem::~StatusItem() = default;

bool StatusItem::isInstalled() const { return tray_->icon != nullptr; }

void StatusItem::install()
{
    if (tray_->icon)
        return;
    tray_->fallback.cancel();
    tray_->icon = std::make_unique<QSystemTrayIcon>();
    // The icon does not take ownership of the menu, which is why Tray holds both.
    tray_->icon->setContextMenu(tray_->menu.get());
    QObject::connect(tray_->icon.get(), &QSystemTrayIcon::activated, tray_->icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // A context click opens the menu, so it must not activate the application
                         // as well.
                         if (reason == QSystemTrayIcon::Context)
                             return;
                         if (onActivate)
                             onActivate();
                     });
    // Brings in the image, title and detail set before the icon existed.
    refresh();
}

void StatusItem::rebuildMenu()
{
    QMenu& menu = *tray_->menu;
    menu.clear();
    if (!detail_.empty()) {
        menu.addAction(QString::fromStdString(detail_))->setEnabled(false);
        menu.addSeparator();
    }
    // The callbacks are looked up when the entry is triggered, so they may be assigned after the
    // menu is built.
    QObject::connect(menu.addAction(QStringLiteral("Open Ovra")), &QAction::triggered, &menu, [this] {
        if (onActivate)
            onActivate();
    });
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Quit Ovra")), &QAction::triggered, &menu, [this] {
        if (onQuit)
            onQuit();
    });
}

// Separators become empty strings; with a detail the list is the detail, empty, Open Ovra, empty,
// Quit Ovra.
std::vector<std::string> StatusItem::menuEntries() const
{
    std::vector<std::string> entries;
    for (QAction* action : tray_->menu->actions())
        entries.push_back(action->isSeparator() ? std::string() : action->text().toStdString());
    return entries;
}

// Works without an icon. The detail line is disabled and therefore never matches, even by its
// exact text.
bool StatusItem::choose(const std::string& entry)
{
    for (QAction* action : tray_->menu->actions())
        if (!action->isSeparator() && action->isEnabled() && action->text().toStdString() == entry) {
            action->trigger();
            return true;
        }
    return false;
}

void StatusItem::setImage(const Image& coverage, const std::string& description)
{
    coverage_ = coverage;
    description_ = description;
    refresh();
}

void StatusItem::setTitle(const std::string& title)
{
    if (title == title_)
        return;
    title_ = title;
    refresh();
}

void StatusItem::setDetail(const std::string& detail)
{
    if (detail == detail_)
        return;
    detail_ = detail;
    rebuildMenu();
    refresh();
}

// Description Ovra, title " 3" and detail Syncing give "Ovra 3" with Syncing on a second line.
std::string StatusItem::toolTip() const
{
    std::string badge = trimmed(title_);
    std::string tip = badge.empty() ? description_ : description_ + " " + badge;
    return detail_.empty() ? tip : tip + "\n" + detail_;
}

void StatusItem::refresh()
{
    if (!tray_->icon || coverage_.isNull())
        return;
    QIcon icon;
    Panel panel = desktopPanel();
    // Each size is painted anew, which keeps rim and badge crisp where a scaled picture would
    // blur.
    for (int pixels : {16, 22, 24, 32, 44, 48})
        icon.addPixmap(QPixmap::fromImage(compose(coverage_, title_, pixels, panel).qt()));
    tray_->icon->setIcon(icon);
    tray_->icon->setToolTip(QString::fromStdString(toolTip()));
    // Shown once it has a picture: a host may draw whatever it first gets.
    if (!tray_->icon->isVisible()) {
        tray_->icon->show();
        log.info("Tray icon shown ({})", QSystemTrayIcon::isSystemTrayAvailable() ? "a tray is there" : "no tray yet");
    }
}

// Judged by the window colour's lightness, from 0 to 255. It is read on each refresh, so a new
// palette shows from the next one.
StatusItem::Panel StatusItem::desktopPanel()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Panel::Dark : Panel::Light;
}

// Paints from back to front: rim, glyph, then the badge over the lower right corner.
Image StatusItem::compose(const Image& coverage, const std::string& title, int pixels, Panel panel)
{
    QColor ink = panel == Panel::Light ? QColor(28, 28, 32) : QColor(Qt::white);
    QColor rim = panel == Panel::Light ? QColor(Qt::white) : QColor(20, 20, 24);
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    std::string badge = trimmed(title);
    double inset = pixels / 22.0 * 1.5;
    // With a badge the glyph moves up into the upper left, so the badge covers little of it.
    double side = badge.empty() ? pixels - 2 * inset : pixels * 0.72;
    // At 22 pixels the glyph is 19 wide at 1.5, 1.5; with a badge it is 15.84 wide at 1.5, 0.75.
    QRectF box(inset, badge.empty() ? inset : inset * 0.5, side, side);
    if (!coverage.isNull()) {
        // The rim: the coverage spread by about a pixel and a half in every direction, opaque, so the
        // ink keeps its edge against a panel of its own tone.
        QImage spread = tinted(coverage.qt(), rim);
        double radius = pixels / 22.0 * 1.5;
        constexpr int rimSteps = 16;
        // Sixteen copies on each of two circles; the inner one fills the gap thin strokes would
        // leave between glyph and outer circle.
        for (double r : {radius / 2, radius})
            for (int i = 0; i < rimSteps; ++i) {
                double angle = 2 * std::numbers::pi * i / rimSteps;
                p.drawImage(box.translated(r * std::cos(angle), r * std::sin(angle)), spread);
            }
        p.drawImage(box, tinted(coverage.qt(), ink));
    }
    if (!badge.empty()) {
        // As large as the corner allows: half the icon's height, narrowed only to fit its width.
        QString text = QString::fromStdString(badge);
        QFont font(QStringLiteral("Inter"));
        font.setBold(true);
        double h = std::round(pixels * 0.48);
        double size = h * 0.92;
        double w = 0;
        // At 22 pixels the height is 11 and the font starts near 10, shrinking by half a pixel at
        // a time. The floor of 0.6 of the height ends the loop for text that does not fit.
        for (;; size -= 0.5) {
            font.setPixelSize(std::max(1, int(std::round(size))));
            w = QFontMetricsF(font).horizontalAdvance(text) + h * 0.4;
            if (w <= pixels || size <= h * 0.6)
                break;
        }
        // At least as wide as high, so a single digit sits in a circle, and no wider than the
        // icon.
        w = std::min<double>(pixels, std::max(w, h));
        QRectF pill(pixels - w, pixels - h, w, h);
        QPainterPath shape;
        shape.addRoundedRect(pill, h / 2, h / 2);
        p.setPen(QPen(rim, std::max(1.0, pixels / 22.0)));
        p.setBrush(ink);
        p.drawPath(shape);
        p.setFont(font);
        p.setPen(rim);
        p.drawText(pill, Qt::AlignCenter, text);
    }
    // The painter has to let go of the image before it is passed on.
    p.end();
    return Image(out);
}

} // namespace ovra
