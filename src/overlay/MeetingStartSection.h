#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

template <class T>
struct OvraOption;
struct OpenPanel;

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
    // The panel that picks the user's sound.
    static OpenPanel soundPanel();

    // After the user changed the sound from `from` to `to`: picks a file for a first "custom"
    // (restoring `from` when none became the sound), stops for "spotify", else plays the choice.
    static void soundChanged(const std::string& from, const std::string& to, State& state);
    // Asks for an audio file and makes it the custom sound; true when it became the sound.
    static bool pickSound(State& state);
};

} // namespace ovra
