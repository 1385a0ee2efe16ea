/*
 * Holds at most one deleted theme at a time. remove() takes it out of the library, publishes it in
 * `last` and starts a timer; undo() and finish() both cancel the timer and empty `last`, then
 * restore the theme or let its picture go. A deletion is pending exactly while `last` has a value.
 */
#include "theme-editing/ThemeTrash.h"

#include "platform/Settings.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace ovra {

namespace {

constexpr const char* themeKey = "theme";
constexpr const char* fallbackTheme = "midnight";

bool isUserTheme(const std::string& id) { return id.rfind("my-", 0) == 0; }

} // namespace

std::shared_ptr<ThemeTrash> ThemeTrash::shared()
{
    static std::shared_ptr<ThemeTrash> trash = std::make_shared<ThemeTrash>();
    return trash;
}

void ThemeTrash::remove(const std::string& id)
{
    if (!isUserTheme(id))
        return;
    // `last` has room for one deletion, so the earlier one is settled before it is overwritten and
    // its picture forgotten.
    finish();
    Settings& settings = Settings::standard();
    bool wasActive = settings.string(themeKey) == id;
    std::optional<CustomTheme> removed = ThemeLibrary::remove(id, true);
    if (!removed)
        return;
    // The setting still names the deleted theme, so it moves to the first one left in the library,
    // or to the fallback when none is left.
    if (wasActive) {
        ThemeLibrary::synchronizeIfStale();
        const auto& list = ThemeLibrary::decoded()->list;
        settings.set(themeKey, list.empty() ? std::string(fallbackTheme) : list.front().id);
    }
    last.set(Deleted{.theme = *removed, .wasActive = wasActive});
    // The timer is the trash's own handle; the trash outlives it, the weak hold is for a process
    // whose statics are going.
    std::weak_ptr<ThemeTrash> weak = shared();
    expiry_ = MainLoop::main().after(std::chrono::duration_cast<Duration>(Seconds(undoSeconds)), [weak] {
        if (auto trash = weak.lock())
            trash->finish();
    });
}

void ThemeTrash::undo()
{
    if (!last.get())
        return;
    expiry_ = Timer();
    // Copied first, because clearing `last` destroys the original.
    Deleted deleted = *last.get();
    last.set(std::nullopt);
    ThemeLibrary::restore(deleted.theme);
    if (deleted.wasActive)
        Settings::standard().set(themeKey, deleted.theme.id);
}

void ThemeTrash::finish()
{
    expiry_ = Timer();
    if (!last.get())
        return;
    CustomTheme theme = last.get()->theme;
    last.set(std::nullopt);
    ThemeLibrary::removePicture(theme);
}

bool ThemeTrash::holdsPicture(const std::string& path) const
{
    return last.get() && last.get()->theme.style.imagePath == path;
}

} // namespace ovra
