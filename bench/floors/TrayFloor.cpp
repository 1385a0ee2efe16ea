// The floor the tray benchmark (bench/tray) measures the application against: a Qt Widgets program
// with only a tray icon and its menu, idle until it is ended.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QPixmap picture(22, 22);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::black);
        painter.drawEllipse(3, 3, 16, 16);
    }
    QMenu menu;
    menu.addAction("Open");
    menu.addSeparator();
    menu.addAction("Quit", &app, &QApplication::quit);
    QSystemTrayIcon icon{QIcon(picture)};
    icon.setToolTip("Floor");
    icon.setContextMenu(&menu);
    icon.show();
    return app.exec();
}
