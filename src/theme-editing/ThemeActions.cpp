/*
 * Carries out the Customize panel's theme operations against the theme library, the settings, the
 * file pickers and the clipboard, and draws nothing itself. Operations that need a stored style
 * look it up by id first and give an empty result when there is none. An import reads the picked
 * file, then either adds and selects the theme or parks it in the model's pendingImport until
 * confirmImport adds it. An export encodes the theme first and asks for a path second. Failures
 * travel as finished sentences for the user, returned or passed to onError, where an empty
 * optional clears the message.
 */
#include "theme-editing/ThemeActions.h"

#include "overlay/OverlayPanels.h"
#include "platform/Clipboard.h"
#include "platform/Files.h"
#include "platform/PictureDecoder.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "theme-editing/AppearanceView.h"
#include "theme-editing/ThemeTrash.h"
#include "themes/Scene.h"
#include "themes/ThemeImages.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemePalette.h"
#include "themes/ThemeSharing.h"
#include "ui/FilePicker.h"
#include "ui/views/ViewAnimation.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace ovra {

namespace {

constexpr int paletteSize = 5;

// The folder part is cut off first, so a dot in a folder name doesn't count: "/a.b/photo" gives
// "", "/a/photo.tar.gz" gives "gz", and the hidden file ".png" gives "" because its dot is at 0.
// Without a slash, npos + 1 wraps to 0 and the whole path is the name.
std::string extensionOf(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

bool showsUserPicture(const ThemeStyle& style)
{
    // True for an image background that names neither a bundled picture nor a file of its own, so
    // it depends on the picture kept under the shared setting.
    return style.background == BackgroundKind::Image && !style.bundledImage && !style.imagePath;
}

std::string sentence(const std::error_code& code)
{
    std::string text = code.message();
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

// The picture stretched into the palette's 48 × 48 RGB sample (premultiplied over black).
std::string sampleOf(const DecodedPicture& picture)
{
    constexpr int side = ThemePalette::sampleSide;
    std::string rgb;
    rgb.reserve(std::size_t(side) * side * 3);
    for (int y = 0; y < side; ++y) {
        // Takes the nearest pixel at the middle of each cell: for a height of 480, y = 0 reads row
        // 5 and y = 47 reads row 475. A picture smaller than 48 repeats pixels. The picture must
        // be at least 1 × 1, since a height of 0 would give row -1; matchColours checks this
        // before calling.
        int sy = std::min(picture.height - 1, int((y + 0.5) * picture.height / side));
        const std::uint8_t* row = picture.pixels.get() + std::size_t(sy) * std::size_t(picture.bytesPerRow);
        for (int x = 0; x < side; ++x) {
            int sx = std::min(picture.width - 1, int((x + 0.5) * picture.width / side));
            // Pixels are four bytes apart and the fourth is left out, so the result is 48 * 48 * 3
            // = 6912 bytes.
            for (int c = 0; c < 3; ++c)
                rgb.push_back(char(row[sx * 4 + c]));
        }
    }
    return rgb;
}

ThemePicture pictureOf(const ThemeStyle& style)
{
    // A bundled picture that gives nothing falls through to the custom lookup instead of ending
    // the search.
    if (style.bundledImage)
        if (ThemePicture picture = ThemeImages::bundled(*style.bundledImage))
            return picture;
    return ThemeImages::custom(style.imagePath);
}

} // namespace

FileRequest ThemeActions::importPanel()
{
    return FileRequest{.message = "Choose a .ovratheme file",
                       .filterName = "Ovra themes",
                       .extensions = {std::string(ThemeSharing::fileExtension), "json"}};
}

FileRequest ThemeActions::exportPanel(const std::string& name)
{
    return FileRequest{.mode = FileRequest::Mode::Save,
                       .message = "Save this theme to share it",
                       .filterName = "Ovra themes",
                       .extensions = {std::string(ThemeSharing::fileExtension)},
                       .proposedName = name + "." + std::string(ThemeSharing::fileExtension)};
}

std::optional<std::string> ThemeActions::duplicate(const OverlayTheme& theme)
{
    std::optional<ThemeStyle> style = ThemeLibrary::style(theme.id);
    if (!style)
        return std::nullopt;
    if (showsUserPicture(*style)) {
        // The copy keeps its own file, so a later picture for the other themes leaves it as it is.
        std::string path = Settings::standard().string(ThemeImages::customImagePathKey);
        if (!path.empty()) {
            try {
                // When nothing is read, imagePath stays unset and the copy is still added, just as
                // after an exception.
                if (auto bytes = files::readRegular(path, ThemeImages::largestChosen))
                    style->imagePath = ThemeImages::store(*bytes, extensionOf(path));
            } catch (const std::exception&) {
                // The copy shows the user's picture as its source does.
            }
        }
    }
    return ThemeLibrary::add(theme.name, *style);
}

std::optional<std::string> ThemeActions::writeThemeFile(const std::string& path, std::string_view bytes)
{
    try {
        files::writeAtomically(path, bytes, 0644);
        return std::nullopt;
    } catch (const std::system_error& e) {
        // std::system_error derives from std::exception, so it has to be caught first for its
        // error code to supply the sentence.
        return "Couldn't save the theme: " + sentence(e.code());
    } catch (const std::exception& e) {
        return std::string("Couldn't save the theme: ") + e.what();
    }
}

// The theme is taken by value because the coroutine is suspended while the save panel is open, and
// a reference could outlive the caller's object.
Task<std::optional<std::string>> ThemeActions::exportTheme(OverlayTheme theme)
{
    std::optional<ThemeStyle> style = ThemeLibrary::style(theme.id);
    if (!style)
        co_return std::nullopt;
    // Encoded before the panel opens, so the file holds the style as it was when the export began,
    // whatever changes while the user picks a place.
    std::optional<std::string> bytes = ThemeSharing::fileData(theme.name, *style);
    if (!bytes)
        co_return std::nullopt;
    std::optional<FilePick> pick;
    FileRequest request = exportPanel(theme.name);
    // The references stay valid because both locals live in this coroutine's frame, which waits
    // below until the panel has finished.
    auto run = [&pick, &request]() -> Task<void> { pick = co_await FilePicker::save(request); };
    co_await OverlayPanels::runAboveMenu(run);
    // A cancelled panel reports nothing, a failed one reports its own sentence, and only a chosen
    // path goes on to the write.
    if (!pick || !pick->isChosen())
        co_return pick && pick->isFailed() ? std::optional<std::string>(pick->failure) : std::nullopt;
    co_return writeThemeFile(pick->path, *bytes);
}

std::optional<std::string> ThemeActions::copyLink(const OverlayTheme& theme)
{
    std::optional<ThemeStyle> style = ThemeLibrary::style(theme.id);
    if (!style)
        return std::nullopt;
    std::optional<std::string> link = ThemeSharing::link(theme.name, *style);
    if (!link)
        return std::nullopt;
    Clipboard::shared().setText(*link);
    if (style->background == BackgroundKind::Image && !style->bundledImage)
        return std::string(pictureNotice);
    return std::nullopt;
}

std::string ThemeActions::rename(const std::string& id, const std::string& name)
{
    ThemeLibrary::update(id, std::nullopt, name);
    return OverlayTheme::named(id).name;
}

bool ThemeActions::carriesCode(const ThemeStyle& style)
{
    return style.customEffect || (style.scene && style.scene->script);
}

std::pair<std::string, ThemeStyle> ThemeActions::readThemeFile(const std::string& path)
{
    // Only builds the exception; each caller throws it, so every sentence made here starts with
    // the same words.
    auto fail = [](const std::string& why) { return std::runtime_error("Couldn't import that theme: " + why); };
    std::optional<std::string> bytes;
    try {
        // One byte past the limit is enough for the reader to call the file too big.
        bytes = files::readRegular(path, ThemeSharing::maxFileBytes + 1);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::file_too_large)
            throw fail(ThemeSharing::message(ThemeSharing::Failure::TooBig));
        if (e.code() == std::errc::invalid_argument)
            throw fail("it isn't a regular file.");
        throw fail(sentence(e.code()));
    }
    // An empty result is separate from the errors above: the file can vanish between being picked
    // and being read.
    if (!bytes)
        throw fail("the file isn't there any more.");
    try {
        ThemeSharing::Shared shared = ThemeSharing::read(*bytes);
        return {shared.name, shared.style};
    } catch (const ThemeSharing::ReadError& e) {
        throw fail(e.what());
    }
}

// Model and callbacks are held by value, so they stay alive while the picker is open even if the
// view that started the import goes away.
Task<void> ThemeActions::importFile(std::shared_ptr<Model> model, std::function<void(const std::string&)> onSelect,
                                    std::function<void(const std::optional<std::string>&)> onError)
{
    std::optional<FilePick> pick;
    FileRequest request = importPanel();
    auto run = [&pick, &request]() -> Task<void> { pick = co_await FilePicker::open(request); };
    co_await OverlayPanels::runAboveMenu(run);
    // Cancelling calls neither callback, so the selection and any message on show stay as they
    // are.
    if (!pick || pick->isCancelled())
        co_return;
    if (pick->isFailed()) {
        onError(pick->failure);
        co_return;
    }
    try {
        auto [name, style] = readThemeFile(pick->path);
        // A theme with code doesn't reach the library here. It waits in the model, replacing any
        // import already waiting there, and onSelect isn't called until it is confirmed.
        if (carriesCode(style)) {
            Pending pending{.name = name, .style = style};
            withAnimation(ViewAnimation::springy(Spring::withResponse(0.2, 0.85)),
                          [&] { model->pendingImport.set(std::move(pending)); });
            co_return;
        }
        onSelect(ThemeLibrary::add(name, style));
        onError(std::nullopt);
    } catch (const std::exception& e) {
        onError(std::string(e.what()));
    }
}

void ThemeActions::confirmImport(Model& model, const std::function<void(const std::string&)>& onSelect,
                                 const std::function<void(const std::optional<std::string>&)>& onError)
{
    // Copied out before the model is cleared, because clearing empties the source. A second press
    // then finds nothing pending and returns, so the theme isn't added twice.
    std::optional<Pending> pending = model.pendingImport.get();
    withAnimation(ViewAnimation::springy(Spring::withResponse(0.2, 0.85)), [&] { model.pendingImport.set(std::nullopt); });
    if (!pending)
        return;
    onSelect(ThemeLibrary::add(pending->name, pending->style));
    onError(std::nullopt);
}

void ThemeActions::remove(const std::string& id, const std::function<void(const std::string&)>& onSelect)
{
    ThemeTrash::shared()->remove(id);
    // Read after the removal, so the callback gets the id the settings hold by then, or "midnight"
    // when none is stored.
    onSelect(Settings::standard().string("theme", "midnight"));
}

bool ThemeActions::hasPicture(const std::string& id)
{
    std::optional<ThemeStyle> style = ThemeLibrary::style(id);
    if (!style || style->background != BackgroundKind::Image)
        return false;
    // A bundled picture counts by being named, while a custom one counts only if the lookup really
    // yields a picture.
    return style->bundledImage || ThemeImages::custom(style->imagePath) != nullptr;
}

std::optional<std::string> ThemeActions::matchColours(const std::string& id)
{
    std::optional<ThemeStyle> style = ThemeLibrary::style(id);
    if (!style)
        return std::nullopt;
    ThemePicture picture = pictureOf(*style);
    // The size check keeps sampleOf from dividing the picture into rows and columns that don't
    // exist.
    if (!picture || picture->width <= 0 || picture->height <= 0)
        return std::nullopt;
    std::vector<ThemePalette::Swatch> palette = ThemePalette::extract(sampleOf(*picture), paletteSize);
    return AppearanceView::writeStyle(id, ThemePalette::apply(palette, *style));
}

} // namespace ovra
