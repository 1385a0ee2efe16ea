/*
 * Builds three notification names under the application's domain and posts them, each through a
 * function that takes a centre and one that supplies the process's shared centre. The shared forms
 * delegate to the others, and one atomic flag silences the two distributed notifications on both
 * paths.
 */
#include "themes/services/OvraSignals.h"

#include "platform/DistributedNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace ovra {

const std::string OvraSignals::themesChanged = std::string(Settings::applicationDomain) + ".themesChanged";
const std::string OvraSignals::previewTheme = std::string(Settings::applicationDomain) + ".previewTheme";
const std::string OvraSignals::closeOverlay = std::string(Settings::applicationDomain) + ".closeOverlay";

std::atomic<bool> OvraSignals::muted{false};

void OvraSignals::postThemesChanged(DistributedNotifications& centre)
{
    if (!muted)
        centre.post(themesChanged);
}

void OvraSignals::postPreviewTheme(DistributedNotifications& centre, const std::string& themeID)
{
    if (!muted)
        centre.post(previewTheme, themeID);
}

void OvraSignals::postCloseOverlay(NotificationCenter& centre)
{
    centre.post(closeOverlay);
}

void OvraSignals::postThemesChanged()
{
    // Tested here as well as in the overload it calls, so that a muted process doesn't even ask
    // for the shared distributed centre.
    if (!muted)
        postThemesChanged(DistributedNotifications::shared());
}

void OvraSignals::postPreviewTheme(const std::string& themeID)
{
    if (!muted)
        postPreviewTheme(DistributedNotifications::shared(), themeID);
}

void OvraSignals::postCloseOverlay()
{
    postCloseOverlay(NotificationCenter::shared());
}

} // namespace ovra
