#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace ovra {

class DistributedNotifications;
class NotificationCenter;

// The notifications between the application and its connector process, and the one inside the
// application. While `muted` is set (the theme self-test) the two distributed ones aren't posted.
namespace OvraSignals {

extern const std::string themesChanged;  // distributed, no object
extern const std::string previewTheme;   // distributed, object: the theme id
extern const std::string closeOverlay;   // this process only

extern std::atomic<bool> muted;

void postThemesChanged(DistributedNotifications& centre);
void postPreviewTheme(DistributedNotifications& centre, const std::string& themeID);
void postCloseOverlay(NotificationCenter& centre);
// The same on the process's shared centres.
void postThemesChanged();
void postPreviewTheme(const std::string& themeID);
void postCloseOverlay();

} // namespace OvraSignals

} // namespace ovra
