#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

template <class T>
struct OvraOption;
struct FileRequest;
template <class T>
class [[nodiscard]] Task;

// The settings page's section on what happens when a meeting's overlay opens: how long Snooze
// waits, which sound plays and how loud, whether music players pause, which displays the overlay
// covers. It only reads and writes settings (the overlay reads them when it opens), previews
// sounds, imports the user's audio file and checks a pasted Spotify link. Main thread.
struct MeetingStartSection {
    OverlayTheme theme;

    View body() const;

    // The section's own state, kept by its node: the last failure to use a chosen sound file.
    struct State {
        std::optional<std::string> error;
    };

    // What the sound picker offers, in order; `customName` is the stored file's name.
    static std::vector<OvraOption<std::string>> soundOptions(const std::string& customName);
    // What the panel that picks the user's sound asks.
    static FileRequest soundPanel();

    // After the user changed the sound from `from` to `to`: picks a file for a first "custom"
    // (restoring `from` when none became the sound), stops for "spotify", else plays the choice.
    static Task<void> soundChanged(std::string from, std::string to, std::shared_ptr<State> state);
    // Asks for an audio file above the menu and makes it the custom sound; true when it became the
    // sound. The main loop keeps running while the panel shows.
    static Task<bool> pickSound(std::shared_ptr<State> state);
};

} // namespace ovra
