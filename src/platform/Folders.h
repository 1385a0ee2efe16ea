#pragma once

#include <string>

namespace ovra {

// Where the system keeps its files. CFFIXED_USER_HOME replaces the home folder and every path derived
// from it (the XDG variables are then ignored).
namespace folders {

std::string home();
std::string config();              // $XDG_CONFIG_HOME/ovra: the settings domains
std::string applicationSupport();  // $XDG_DATA_HOME/ovra
std::string caches();              // $XDG_CACHE_HOME/ovra
std::string dataHome();            // $XDG_DATA_HOME itself (other programs' shared data, e.g. calendars)

// The per-user private temporary folder: $XDG_RUNTIME_DIR/ovra, else /tmp/ovra-<uid>. It is created
// with mode 0700 and must be owned by this user; throws std::runtime_error when it can't be made safe.
std::string temporary();

// The folder, created (with parents) when missing. Returns the path.
std::string ensure(const std::string& path);

} // namespace folders

} // namespace ovra
