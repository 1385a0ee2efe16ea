#pragma once

#include "platform/MainLoop.h"
#include "themes/ThemeLibrary.h"
#include "ui/views/State.h"

#include <memory>
#include <optional>
#include <string>

namespace ovra {

// Deletes a user theme with a short chance to undo: the theme leaves the library at once, and for
// `undoSeconds` it can come back whole, with its picture and its place as the active theme. After
// that, at the next deletion or at quit, the deletion is final and the picture file goes. Main thread.
class ThemeTrash : public Observable {
public:
    struct Deleted {
        CustomTheme theme;
        bool wasActive = false;
        bool operator==(const Deleted&) const = default;
    };

    // The one instance, made on first use; it lives for the whole process.
    static std::shared_ptr<ThemeTrash> shared();

    // The most recent deletion while its undo window is open.
    Published<std::optional<Deleted>> last{this, std::nullopt};

    // Ids that aren't user themes are ignored; any other id first makes a pending deletion final.
    void remove(const std::string& id);
    void undo();
    // Ends the undo window now: the picture file goes unless a stored theme still draws with it.
    void finish();
    // Whether the pending deletion draws with the picture file (so it isn't anyone's to delete yet).
    bool holdsPicture(const std::string& path) const;

    static constexpr double undoSeconds = 6.0;

private:
    Timer expiry_;
};

} // namespace ovra
