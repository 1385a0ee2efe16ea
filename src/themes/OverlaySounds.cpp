/*
 * Holds the two fixed lists of sound names and checks names against them. A name in neither list
 * can still pass as a prefixed asset id, which has its own length and character test.
 */
#include "themes/OverlaySounds.h"

#include "platform/Text.h"

#include <algorithm>

namespace ovra::OverlaySounds {

const std::vector<std::string>& chimes()
{
    static const std::vector<std::string> names{"Chime", "Bells", "Doorbell", "Marimba", "Harp", "Crystal", "Singing bowl",
                                                "Neon arp", "Terminal", "Shimmer", "Rhodes", "Page bell", "Arcade", "Beacon"};
    return names;
}

const std::vector<std::string>& system()
{
    static const std::vector<std::string> names{"Glass", "Hero", "Submarine", "Ping", "Purr", "Funk", "Blow", "Pop", "Tink"};
    return names;
}

bool isAssetID(std::string_view id)
{
    // A UTF-8 character takes at most 4 bytes, so over 96 bytes can't be 24 characters, and long
    // text is refused before counting.
    if (id.size() < 4 || id.size() > 24 * 4)
        return false;
    std::size_t n = text::characterCount(id);
    return n >= 4 && n <= 24 && text::isLettersDigits(id, "-");
}

bool isKnown(std::string_view name)
{
    auto in = [&](const std::vector<std::string>& list) { return std::find(list.begin(), list.end(), name) != list.end(); };
    if (in(chimes()) || in(system()))
        return true;
    constexpr std::string_view prefix = "asset:";
    // The prefix test must come first, since the second substr throws on a name shorter than the
    // prefix.
    return name.substr(0, prefix.size()) == prefix && isAssetID(name.substr(prefix.size()));
}

} // namespace ovra::OverlaySounds
