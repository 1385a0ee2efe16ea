/*
 * Draws the shipped set of thumbnails: one PNG for each built-in theme without a custom picture,
 * then an index from theme id to digest. Names come from the same key and digest functions the
 * running app uses, so cached finds a shipped picture only while the theme's style and the options
 * match those exported here. The index is written last, once every picture is in place.
 */
#include "theme-rendering/ThemeThumbnails.h"

#include "platform/Files.h"
#include "platform/Json.h"
#include "theme-rendering/ThemeThumbnailsState.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeStyles.h"
#include "ui/Image.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace ovra::ThemeThumbnails {

namespace {

// The options of the registered defaults: what the pickers show until the user changes one.
const OverlayOptions exportOptions{.ringCountdown = false, .showAttendees = true, .showCalendar = true,
                                   .snoozeMinutes = 1, .leadMinutes = 1};

// Minimal presets have to be resolved into themes first; the designed ones come ready made.
std::vector<OverlayTheme> builtIn()
{
    std::vector<OverlayTheme> themes;
    for (const ThemePreset& p : *ThemePresets::minimal(ThemeStyles::Input::customDim()))
        themes.push_back(OverlayTheme::resolve(p.style, p.id, p.name, ThemeTier::Minimal));
    for (const OverlayTheme& t : OverlayTheme::designed())
        themes.push_back(t);
    return themes;
}

} // namespace

bool exportTo(const ThemeRenderer& renderer, const std::string& path)
{
    try {
        files::makeFolders(path, 0755);
    } catch (const std::exception&) {
        // The first write says so.
    }
    json::Value index = json::Value::object();
    for (const OverlayTheme& theme : builtIn()) {
        if (std::holds_alternative<ThemeBackground::Custom>(theme.background.kind))
            continue;  // the user's own picture has no shipped thumbnail
        // The empty path doesn't matter: custom pictures were skipped above, and for other
        // backgrounds key() leaves the path out.
        std::string d = digest(key(theme, exportOptions, ""));
        auto image = draw(renderer, theme, exportOptions);
        bool written = false;
        if (image) {
            try {
                writePicture(path + "/" + d + ".png", *image);
                written = true;
            } catch (const std::exception&) {
            }
        }
        if (!written) {
            // The first failure ends the export. Pictures already written stay, but no index is
            // written for them.
            std::fprintf(stderr, "Couldn't draw the thumbnail for %s\n", theme.id.c_str());
            return false;
        }
        index[theme.id] = d;
    }
    try {
        // Keys are sorted, so the order in which themes are drawn doesn't affect the file.
        files::writeAtomically(path + "/index.json", json::write(index, {.pretty = true, .sortKeys = true}), 0644);
    } catch (const std::exception&) {
        return false;
    }
    // Counts the index's entries, so skipped themes aren't included.
    std::printf("Drew %zu thumbnails into %s\n", index.size(), path.c_str());
    std::fflush(stdout);
    return true;
}

} // namespace ovra::ThemeThumbnails
