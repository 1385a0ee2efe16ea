#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovra {

// The process's pictures of custom effects, by reference as the effect lists them ("asset:<id>"):
// decoded once (straight RGBA, at most 4096 pixels a side), uploaded with mipmaps and kept until
// cleared. A reference that can't be resolved or loaded is remembered as missing and not tried again
// until it is cleared.
class Images {
public:
    static Images& shared();

    // Finds a reference's file; the asset store installs it. Without one, every reference is missing.
    using Locator = std::function<std::optional<std::string>(const std::string& reference)>;
    void setLocator(Locator locator);

    // One texture per reference (0 when unavailable). Calling thread's GPU context.
    std::vector<unsigned> textures(const std::vector<std::string>& references);

    // Forgets one reference (an asset added or removed) or everything (after the last overlay).
    void forget(const std::string& reference);
    void clear();

    bool isMissing(const std::string& reference);

private:
    std::mutex lock_;
    Locator locator_;
    std::map<std::string, unsigned> cache_;
    std::set<std::string> missing_;
};

} // namespace ovra
