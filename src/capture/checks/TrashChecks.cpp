/*
 * Takes one custom theme with a picture through the trash: deleted, restored, deleted again and
 * made final, then tries a built-in theme. The rows are steps of one story, sharing the theme's id
 * and its stored form, so they must run in order and each depends on those before it. They change
 * the real settings, theme library and pictures' folder, and the theme in use is not put back
 * afterwards.
 */
#include "capture/checks/TrashChecks.h"

#include "platform/Files.h"
#include "platform/Settings.h"
#include "theme-editing/ThemeTrash.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemeStyle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>

namespace ovra::TrashChecks {

namespace {

constexpr const char* themeKey = "theme";

bool hasTheme(const std::string& id)
{
    auto themes = OverlayTheme::all();
    return std::any_of(themes.begin(), themes.end(), [&](const OverlayTheme& t) { return t.id == id; });
}

// The stored entry as another process would see it now.
std::optional<CustomTheme> storedFresh(const std::string& id)
{
    ThemeLibrary::synchronize();
    for (const CustomTheme& t : ThemeLibrary::decoded()->list)
        if (t.id == id)
            return t;
    return std::nullopt;
}

std::string activeTheme() { return Settings::standard().string(themeKey, "(none)"); }

// Describes the deletion that can still be undone, for the failure texts; `last` is empty when
// there is none.
std::string pending()
{
    const auto& last = ThemeTrash::shared()->last.get();
    return last ? "pending " + last->theme.id : "nothing pending";
}

} // namespace

std::string picturePath() { return ThemeImages::folder() + "/ovra-trash-test.jpg"; }

CheckRows all()
{
    // The first row fills this; `before` is the stored theme as it was ahead of the deletion,
    // which the undo row compares against.
    struct State {
        std::string id;
        std::optional<CustomTheme> before;
    };
    auto state = std::make_shared<State>();
    std::shared_ptr<ThemeTrash> trash = ThemeTrash::shared();
    return {
        {"trash: deleting the theme in use switches to another",
         [state, trash] {
             // The sanitiser keeps a picture path only for a file directly in the pictures' folder,
             // and the trash deletes only there.
             try {
                 files::makeFolders(ThemeImages::folder());
                 files::writeAtomically(picturePath(), std::string("\x01\x02\x03", 3));
             } catch (const std::exception&) {
                 // Nothing more to do: the rows that look for the picture fail without it.
             }
             ThemeStyle style;
             style.background = BackgroundKind::Image;
             style.imagePath = picturePath();
             state->id = ThemeLibrary::add("Keep me", style);
             // Read back from the store rather than built from `style`, because saving may clean
             // the style and add a time.
             state->before = storedFresh(state->id);
             // The theme must be in use before it is removed, or there would be no switch to
             // observe.
             Settings::standard().set(themeKey, state->id);
             trash->remove(state->id);
             std::string active = activeTheme();
             return seen(!hasTheme(state->id) && active != state->id, "theme " + active);
         }},
        {"trash: picture kept while undo is possible; deletion recorded",
         [state] {
             // Undo restores a theme that still points at this file, so deleting the file now
             // would bring it back without its picture.
             bool kept = files::exists(picturePath());
             // The record is made at the deletion itself, not when it becomes final, so undo has
             // to take it back.
             bool recorded = ThemeLibrary::deleted().contains(state->id);
             return seen(kept && recorded, std::string(kept ? "picture kept" : "picture gone") +
                                               (recorded ? ", recorded" : ", not recorded"));
         }},
        {"trash: undo brings it back as it was, in use again, and the online delete is cancelled",
         [state, trash] {
             trash->undo();
             std::optional<CustomTheme> after = storedFresh(state->id);
             const auto& before = state->before;
             // These turn a missing theme into an empty value, so a failed undo compares as
             // different instead of dereferencing nothing.
             auto name = [](const std::optional<CustomTheme>& t) { return t ? std::optional(t->name) : std::nullopt; };
             auto style = [](const std::optional<CustomTheme>& t) { return t ? std::optional(t->style) : std::nullopt; };
             // A theme without a time counts as 0. The comparison below accepts a later time,
             // since restoring may stamp the theme anew, but not an earlier one.
             auto updated = [](const std::optional<CustomTheme>& t) { return t ? t->updatedAt.value_or(0) : 0.0; };
             bool same = name(after) == name(before) && style(after) == style(before);
             bool cancelled = !ThemeLibrary::deleted().contains(state->id);
             std::string active = activeTheme();
             return seen(same && cancelled && updated(after) >= updated(before) && active == state->id,
                         std::string(after ? "back as " + after->name : "not back") +
                             (cancelled ? "" : ", still recorded") + ", theme " + active);
         }},
        {"trash: once final, its picture goes too",
         [state, trash] {
             // Works on the theme the undo row restored. `finish` makes the deletion final at
             // once, so the row doesn't wait for the trash's timer.
             trash->remove(state->id);
             trash->finish();
             bool gone = !files::exists(picturePath());
             return seen(gone && !trash->last.get(), std::string(gone ? "picture gone" : "picture kept") + ", " + pending());
         }},
        {"trash: built-in themes can't be deleted",
         [trash] {
             // Both conditions count: the theme is still listed, and no deletion is pending that
             // could remove it later.
             trash->remove("aurora");
             bool listed = hasTheme("aurora");
             return seen(listed && !trash->last.get(), std::string(listed ? "listed" : "gone") + ", " + pending());
         }},
    };
}

} // namespace ovra::TrashChecks
