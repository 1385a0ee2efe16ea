#include "app/ConnectorMode.h"

#include "connector/OvraConnector.h"
#include "platform/QtMainLoop.h"
#include "platform/StdoutGuard.h"
#include "themes/BundledFonts.h"

#include <QGuiApplication>

#include <cstdlib>

namespace ovra {

int runConnector(int argc, char** argv)
{
    int replies = StdoutGuard::protect();
    // The assistant's client passes few variables; the connector never shows a window anyway.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    app.setApplicationName("Ovra");
    BundledFonts::registerFonts();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    OvraConnector::run(replies);
    MainLoop::setMain(nullptr);
    return 0;
}

} // namespace ovra
