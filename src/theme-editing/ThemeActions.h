#pragma once

#include "themes/OverlayTheme.h"
#include "themes/ThemeStyle.h"
#include "ui/views/State.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

struct FileRequest;
template <class T>
class [[nodiscard]] Task;

// The Customize panel's actions for one theme (`selected`), drawn with the page's theme: rename,
// make a copy, import, export, copy a link, delete with undo, match colours to the picture, and
// the box that asks before a theme carrying its own code is added. Each action takes effect at once.
// Main thread.
struct ThemeActions {
    struct Pending {
        std::string name;
        ThemeStyle style;
    };
    // The block's view state, kept by its node and shared with an import in flight.
    class Model : public Observable {
    public:
        Published<std::optional<Pending>> pendingImport{this, std::nullopt};
    };

    OverlayTheme theme;
    OverlayTheme selected;
    std::function<void(const std::string& id)> onSelect;
    std::function<void(const std::optional<std::string>& message)> onError;

    View body() const;

    // Adds a copy to the user's themes (a copy of the user's picture when the theme shows it);
    // returns its id, none without a stored style.
    static std::optional<std::string> duplicate(const OverlayTheme& theme);
    // Asks for a file and writes the theme file there; the message for the user, or none.
    static Task<std::optional<std::string>> exportTheme(OverlayTheme theme);
    // Writes the file whole or not at all: the old file stays on a failure, which comes back as
    // the user's sentence.
    static std::optional<std::string> writeThemeFile(const std::string& path, std::string_view bytes);
    // Puts the share link on the clipboard; the notice for the user, or none.
    static std::optional<std::string> copyLink(const OverlayTheme& theme);
    // Stores the name (a blank one is ignored by the library) and gives the name stored now.
    static std::string rename(const std::string& id, const std::string& name);
    // Asks for a theme file; adds it at once, or puts it in `model` to wait for "Add theme" when
    // it carries its own code.
    static Task<void> importFile(std::shared_ptr<Model> model, std::function<void(const std::string&)> onSelect,
                                 std::function<void(const std::optional<std::string>&)> onError);
    // The theme file at the path, read as the importer reads it; throws std::runtime_error with the
    // user's sentence.
    static std::pair<std::string, ThemeStyle> readThemeFile(const std::string& path);
    // Whether the style carries code of its own (an effect for the graphics card, a scene script).
    static bool carriesCode(const ThemeStyle& style);
    // Adds the pending theme and selects it.
    static void confirmImport(Model& model, const std::function<void(const std::string&)>& onSelect,
                              const std::function<void(const std::optional<std::string>&)>& onError);
    static void remove(const std::string& id, const std::function<void(const std::string&)>& onSelect);
    static bool hasPicture(const std::string& id);
    // Recolours the theme from its picture's five main colours; the failure sentence when nothing
    // could be stored.
    static std::optional<std::string> matchColours(const std::string& id);

    static FileRequest importPanel();
    static FileRequest exportPanel(const std::string& name);

    static constexpr const char* pictureNotice =
        "Links don't include the picture. Use Export\u2026 to share it with the picture.";
};

} // namespace ovra
