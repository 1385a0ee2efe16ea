/*
 * Hands out the build system's version macros as strings, one macro per function.
 */
#include "platform/AppInfo.h"

#include "BuildVersion.h"

namespace ovra {

std::string AppInfo::version() { return OVRA_VERSION; }

std::string AppInfo::build() { return OVRA_BUILD; }

std::string AppInfo::buildVersion() { return OVRA_BUILD_VERSION; }

} // namespace ovra
