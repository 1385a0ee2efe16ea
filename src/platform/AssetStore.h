#pragma once

#include "platform/CheckResult.h"
#include "platform/Json.h"
#include "platform/Signal.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// The pictures and sounds that themes name as "asset:<id>": an index under the setting "assets"
// (JSON as a data value) and one file per asset in Application Support's "Assets" folder. Pictures
// are stored as PNG, sounds as the file they came as. The one place that turns a reference into a
// file. Callable from any thread; the app runs add() on a worker.
namespace AssetStore {

struct Entry {
    std::string name;
    std::string kind;  // "image" or "sound"
    std::string file;  // the id and ".png", ".wav", ".caf", ".mp3" or ".m4a"
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> seconds;
    double at = 0;  // seconds since 1970 when added or last replaced
    bool operator==(const Entry&) const = default;
};

// An added asset's verdict and, when it was kept, its size or length.
struct Check : CheckResult {
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> seconds;
};

struct Raster {
    std::string png;
    int width = 0;
    int height = 0;
};

using Index = std::map<std::string, Entry>;

inline constexpr int maxAssets = 30;

// 4 to 24 characters, each a letter, a digit or "-".
bool isAssetID(std::string_view id);

// The index as stored; empty when missing or unreadable.
Index all();
// The file of a reference to a stored asset; nothing for anything else. Doesn't look at the disk.
std::optional<std::string> url(std::string_view reference);
// Every asset for the assistant's listing, oldest first.
json::Value listing();
// Adds or replaces an asset from SVG text, or from data of a MIME type. A replacement that fails
// leaves the previous asset as it was.
Check add(const std::string& id, const std::string& name, const std::optional<std::string>& svg,
          const std::optional<std::string>& data, const std::optional<std::string>& mime);
void remove(const std::string& id);

// The SVG vetting's verdict; a refusal names the first thing it refuses.
CheckResult vetSVG(std::string_view svg);
// PNG or JPEG (by their bytes) kept at their pixel size, or an SVG drawn at twice its size and at
// least 1024 pixels on the longer side; at most 4096 pixels on the longer side; as PNG.
std::optional<Raster> rasterise(std::string_view bytes);
void save(const Index& index);

// The folder of the files.
std::string folder();
// The index from its JSON text; empty for anything that isn't such an index.
Index decode(std::string_view text);
std::string encode(const Index& index);

// Calls `changed` with the reference of every asset added, replaced or removed, here or (once the
// setting's change is noticed) by another process, so caches drop what they hold for it.
Subscription observe(std::function<void(const std::string& reference)> changed);

} // namespace AssetStore

} // namespace ovra
