#include "ui/StatusItem.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace ovra {

namespace {

const Log log("status");

QImage tinted(const QImage& coverage, const QColor& color)
{
    QImage out = coverage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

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
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(watcherService)) {
        install();
        return;
    }
    if (bus.isConnected()) {
        tray_->watcher = std::make_unique<QDBusServiceWatcher>(watcherService, bus,
                                                                QDBusServiceWatcher::WatchForRegistration);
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
    tray_->menu = std::make_unique<QMenu>();
    QAction* open = tray_->menu->addAction(QStringLiteral("Open Ovra"));
    QObject::connect(open, &QAction::triggered, tray_->menu.get(), [this] {
        if (onActivate)
            onActivate();
    });
    tray_->icon->setContextMenu(tray_->menu.get());
    QObject::connect(tray_->icon.get(), &QSystemTrayIcon::activated, tray_->icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Context)
                             return;
                         if (onActivate)
                             onActivate();
                     });
    refresh();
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

std::string StatusItem::toolTip() const
{
    std::string badge = trimmed(title_);
    return badge.empty() ? description_ : description_ + " " + badge;
}

void StatusItem::refresh()
{
    if (!tray_->icon || coverage_.isNull())
        return;
    QIcon icon;
    for (int pixels : {22, 44})
        icon.addPixmap(QPixmap::fromImage(compose(coverage_, title_, pixels).qt()));
    tray_->icon->setIcon(icon);
    tray_->icon->setToolTip(QString::fromStdString(toolTip()));
    // Shown once it has a picture: a host may draw whatever it first gets.
    if (!tray_->icon->isVisible()) {
        tray_->icon->show();
        log.info("Tray icon shown ({})", QSystemTrayIcon::isSystemTrayAvailable() ? "a tray is there" : "no tray yet");
    }
}

Image StatusItem::compose(const Image& coverage, const std::string& title, int pixels)
{
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    double inset = pixels / 22.0;
    QRectF box(inset, inset, pixels - 2 * inset, pixels - 2 * inset);
    if (!coverage.isNull()) {
        QImage halo = tinted(coverage.qt(), QColor(0, 0, 0, 110));
        QImage white = tinted(coverage.qt(), Qt::white);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx || dy)
                    p.drawImage(box.translated(dx * inset * 0.7, dy * inset * 0.7), halo);
        p.drawImage(box, white);
    }
    std::string badge = trimmed(title);
    if (!badge.empty()) {
        QFont font(QStringLiteral("Inter"));
        font.setPixelSize(std::max(7, pixels * 8 / 22));
        font.setBold(true);
        QFontMetricsF metrics(font);
        QString text = QString::fromStdString(badge);
        double h = metrics.height();
        double w = std::min<double>(pixels, metrics.horizontalAdvance(text) + h * 0.5);
        QRectF pill(pixels - w, pixels - h, w, h);
        QPainterPath shape;
        shape.addRoundedRect(pill, h / 2, h / 2);
        p.fillPath(shape, QColor(20, 20, 24, 230));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, text);
    }
    p.end();
    return Image(out);
}

} // namespace ovra
