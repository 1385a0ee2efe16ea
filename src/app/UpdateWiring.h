#pragma once

#include "service/Updater.h"

#include <memory>

namespace ovra {

class AppDelegate;

// The updater's ties to the application: it waits while any overlay window shows or the next
// meeting's overlay is under 180 s away, tries again after every hide, and fills the settings
// page's Updates section. The delegate's hooks call the updater: it goes after the delegate, and
// uninstallUpdater() empties the section before either.
std::unique_ptr<Updater> installUpdater(AppDelegate& delegate, Updater::Services services, Updater::Build build);
void uninstallUpdater();

} // namespace ovra
