#pragma once

#include <string>

namespace ovra {

// What this build of the application is.
namespace AppInfo {
// The project's version ("0.1.0").
std::string version();
// The commit it was built from, short ("1a2b3c4"), or "0" outside a git checkout.
std::string build();
// The version and the commit ("0.1.0-1a2b3c4"), or "dev" outside a git checkout.
std::string buildVersion();
} // namespace AppInfo

} // namespace ovra
