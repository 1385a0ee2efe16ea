#pragma once

#include "platform/Signal.h"

#include <memory>

class QWindow;

namespace ovra {

class ViewHost;
class Window;

// Shows a host's accessibility tree to assistive tools through Qt's accessibility bridge (AT-SPI
// on Linux), as the children of the window the host is attached to: roles, labels, values, frames
// on the screen and actions ("press" is the bridge's press action). The tree is read when a tool
// asks, so a desktop without assistive tools pays nothing.
class AccessibilityExport {
public:
    // An export for a window backed by a Qt window; none for any other (fake windows).
    static std::unique_ptr<AccessibilityExport> forWindow(ViewHost& host, Window& window);
    AccessibilityExport(ViewHost& host, QWindow& window);
    ~AccessibilityExport();
    AccessibilityExport(const AccessibilityExport&) = delete;
    AccessibilityExport& operator=(const AccessibilityExport&) = delete;

private:
    QWindow& window_;
    Subscription laidOut_;
};

} // namespace ovra
