#pragma once

#include "themes/OverlayTheme.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// One of the user's own themes.
struct CustomTheme {
    std::string id;
    std::string name;
    ThemeStyle style;
    std::optional<double> updatedAt;  // milliseconds since 1970

    bool operator==(const CustomTheme&) const = default;
};

// The user's own themes, kept in the shared settings under `customThemes` with tombstones under
// `deletedThemes`. The stored bytes are the only truth: every edit is a locked read-modify-write of
// the stored list, and elements this process can't read are written back untouched.
namespace ThemeLibrary {

struct Decoded {
    std::vector<CustomTheme> list;
    std::vector<OverlayTheme> themes;
};

// The stored style of any theme id (custom, minimal with the user's edits, designed).
std::optional<ThemeStyle> style(const std::string& id);
std::string add(const std::string& name, const ThemeStyle& style);
void update(const std::string& id, const std::optional<ThemeStyle>& style, const std::optional<std::string>& name);
// Removes every entry with the id and records a tombstone; the picture goes too unless kept.
std::optional<CustomTheme> remove(const std::string& id, bool keepingPicture);
void restore(const CustomTheme& theme);
void removePicture(const CustomTheme& theme);
// For the online library's merge: no tombstone, nobody told.
void removeQuietly(const std::string& id);
void upsert(const CustomTheme& theme);
// For the online library's merge, which decides on a snapshot: the same operations, done only when
// the stored copy (read again under the lock) is still older than `theme` (missing counts as older),
// or, for the removal, no newer than `time`. The upsert keeps the stored copy's picture path. False
// when the stored copy won.
bool upsertIfNewer(const CustomTheme& theme);
bool removeQuietlyUnlessNewer(const std::string& id, double time);
// Drops the tombstones of the ids (the others stay, also those recorded meanwhile).
void forgetTombstones(const std::vector<std::string>& ids);
std::map<std::string, double> deleted();

// The memoised decoded library for the stored bytes now; doesn't re-read.
std::shared_ptr<const Decoded> decoded();
// Re-reads the shared settings when the last re-read is more than 2 s old.
void synchronizeIfStale();
void synchronize();

// Tolerant: elements that can't be read are skipped, the others keep their order.
std::vector<CustomTheme> decode(std::string_view bytes);
std::string uniqueName(const std::string& name, const std::vector<CustomTheme>& list);
// Stores the whole list (compact JSON), keeping stored elements that can't be read; with notify,
// tells the change listener.
void save(const std::vector<CustomTheme>& list, bool notify);

// Told (on the main loop) after every local edit that notifies; the online library sets it.
void setChangeListener(std::function<void()> listener);
// How many re-reads of the shared settings this process made (for tests).
int synchronizations();
// Starts the 2 s staleness window over, as at launch (for tests).
void resetSync();

} // namespace ThemeLibrary

} // namespace ovra
