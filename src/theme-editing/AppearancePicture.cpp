#include "theme-editing/AppearanceView.h"

#include "overlay/OverlayPanels.h"
#include "platform/Files.h"
#include "platform/Task.h"
#include "theme-editing/ThemeTrash.h"
#include "themes/ThemeImages.h"
#include "themes/ThemeLibrary.h"
#include "ui/FilePicker.h"

namespace ovra {

namespace {

std::string extensionOf(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// Whether another of the user's themes draws with that picture file (a copy made from this one),
// the one in the trash included: its undo brings it back with the file.
bool sharedByAnother(const std::string& path, const std::string& id)
{
    if (ThemeTrash::shared()->holdsPicture(path))
        return true;
    for (const CustomTheme& other : ThemeLibrary::decoded()->list)
        if (other.id != id && other.style.imagePath == path)
            return true;
    return false;
}

} // namespace

FileRequest AppearanceView::picturePanel()
{
    return FileRequest{.message = "Choose a background for the meeting overlay",
                       .filterName = "Images",
                       .extensions = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif"}};
}

Task<void> AppearanceView::pickImage(bool select, std::string id) const
{
    // Nothing of `this` is read after the first suspension: the caller's copy may be gone by then.
    auto page = state;
    std::optional<FilePick> pick;
    auto run = [&pick]() -> Task<void> { pick = co_await FilePicker::open(picturePanel()); };
    co_await OverlayPanels::runAboveMenu(run);
    auto fail = [page](std::string why) {
        if (page)
            page->error.set("Couldn't use that image: " + why);
    };
    if (!pick || pick->isCancelled())
        co_return;
    if (pick->isFailed()) {
        if (page)
            page->error.set(pick->failure);
        co_return;
    }
    std::string chosen = themeID();
    try {
        if (chosen.rfind("my-", 0) != 0 || select) {
            ThemeImages::setCustom(pick->path);
            if (page)
                page->error.set(std::nullopt);
            if (select)
                setThemeID(id);
            co_return;
        }
        std::string bytes = ThemeImages::readChosen(pick->path);
        std::string stored = ThemeImages::store(bytes, extensionOf(pick->path));
        Binding<ThemeStyle> binding = style(chosen);
        ThemeStyle current = binding.get();
        std::optional<std::string> replaced = current.imagePath;
        current.imagePath = stored;
        // The replaced file goes only once the theme names the new one, and only when it is a
        // picture of our own folder that no other user theme still draws with.
        auto failure = writeStyle(chosen, current);
        if (page)
            page->error.set(failure);
        if (failure) {
            try {
                files::remove(stored);
            } catch (const std::exception&) {
            }
            co_return;
        }
        if (replaced && ThemeImages::isThemePicture(*replaced) && !sharedByAnother(*replaced, chosen)) {
            try {
                files::remove(*replaced);
            } catch (const std::exception&) {
                // The new picture is set all the same.
            }
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

} // namespace ovra
