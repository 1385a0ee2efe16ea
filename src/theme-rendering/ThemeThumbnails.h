#pragma once

#include "platform/Task.h"

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovra {

class Image;
struct OverlayOptions;
struct OverlayTheme;
struct ThemeRenderer;

// Small stills of the overlay in each theme for the pickers: named by a key, cached in memory, on
// disk and in the shipped set, drawn in a helper child of this executable with the renderer its
// caller gives. Main thread unless said.
namespace ThemeThumbnails {

inline constexpr int pixelWidth = 432;
inline constexpr int pixelHeight = 270;

// The one key builder every caller uses: the style key (else the id), the four options the card
// shows, the custom picture's path for a custom-picture background, and "|nowidgets".
std::string key(const OverlayTheme& theme, const OverlayOptions& options, const std::string& picturePath);
// The first 32 hexadecimal digits of the key's SHA-256: the file name without ".png". Any thread.
std::string digest(const std::string& key);
// Whether a text is a digest (32 lower-case hexadecimal digits). Any thread.
bool isDigest(std::string_view text);

// The build's version (project version and short commit, else "dev"): a rebuild never serves an
// older build's pictures.
std::string version();
// The disk cache's root (caches + "/Thumbnails", or the cold start's folder) and this version's
// folder in it.
std::string root();
std::string versionFolder();

// Memory, then disk, then the shipped set (only under the key's own digest).
std::optional<Image> cached(const std::string& key);
// The shipped thumbnail of a theme id, whatever the options.
std::optional<Image> standIn(const std::string& themeID);
// The overlay drawn with the sample meeting (starting 52 s after the drawing) at 432 × 270 pixels,
// widgets left out.
std::optional<Image> draw(const ThemeRenderer& renderer, const OverlayTheme& theme, const OverlayOptions& options);
// Draws in this process, keeps it in memory and writes its file in the background.
std::optional<Image> render(const ThemeRenderer& renderer, const OverlayTheme& theme, const OverlayOptions& options, const std::string& key);
// Removes other versions' folders, and this version's pictures older than 7 days that no digest
// of `keeping` names. In the background.
void removeOldVersions(const std::set<std::string>& keeping);
// Draws every theme that has no thumbnail yet, here and now.
void renderMissing(const ThemeRenderer& renderer);
// An empty private cache for measurements; `bundled` false also turns the shipped set off.
void startCold(bool bundled);
// Where the shipped set is read from (the build's folder by default); for tests.
void useShippedFolder(const std::string& dir);
// The memory cache is emptied whenever it would hold more than this many entries.
inline constexpr std::size_t memoryLimit = 400;

// One thumbnail for the helper child to draw.
struct Job {
    std::string digest;
    std::string id;
    std::string name;
    std::string tier;   // "designed", "minimal" or "custom"
    std::string style;  // the stored style's JSON text (the style key without the id)
    bool ringCountdown = false;
    bool showAttendees = true;
    bool showCalendar = true;
    long long snoozeMinutes = 1;
    std::string path;   // carried, not read by the child
    bool operator==(const Job&) const = default;
};
struct Batch {
    std::string dir;
    std::vector<Job> jobs;
    bool operator==(const Batch&) const = default;
};
std::string encode(const Batch& batch);
// Strict: every key with its type, or nothing.
std::optional<Batch> decodeBatch(std::string_view text);
// The job that draws the thumbnail of a key.
Job makeJob(const std::string& digest, const OverlayTheme& theme, const OverlayOptions& options, const std::string& path);

// The child's time limit, from its launch: `base` plus `perJob` for every job.
struct HelperLimits {
    std::chrono::milliseconds base{10'000};
    std::chrono::milliseconds perJob{1'000};
};
using HelperDone = std::function<void(const std::string& digest, std::optional<Image> image)>;
// Starts `exe --draw-thumbnails`, feeds it the batch while reading its digests, and calls `done` for
// every digest of the batch it reports (with the decoded picture, or nothing when it can't be
// read); lines that are no digest of the batch are ignored. Blocks its (background) thread until
// the child has ended or been stopped at its time limit. Jobs without a line get no call.
void runHelper(const Batch& batch, const std::optional<std::string>& exe, const HelperDone& done, HelperLimits limits = {});
// The child: reads a batch from standard input, writes each picture atomically and reports its
// digest on `results` (the protected standard output). Returns the exit status: 1 for an unreadable
// batch, else 0.
int runHelperProcess(const ThemeRenderer& renderer, int results);

// The `--thumbnails` export of every built-in theme with the registered default options: the
// pictures and "index.json" (theme id to digest). Prints "Drew N thumbnails into PATH".
bool exportTo(const ThemeRenderer& renderer, const std::string& path);

// A thumbnail, drawn by the helper child when no cache has it (else with the renderer, which must
// outlive the task). Requests within 0.05 s share one
// batch; one child runs at a time; a request is always answered, with nothing when drawing failed.
Task<std::optional<Image>> request(const ThemeRenderer& renderer, OverlayTheme theme, OverlayOptions options, std::string picturePath);
// Requests every theme's thumbnail with the current options and prunes the disk cache.
void prewarm(const ThemeRenderer& renderer);

// What a batch runs with: the helper (the real child, replaced in tests) and the executable.
struct Runner {
    std::function<void(const Batch&, const std::optional<std::string>& exe, const HelperDone&)> run;
    std::function<std::optional<std::string>()> executable;
};
Runner& runner();

} // namespace ThemeThumbnails

} // namespace ovra
