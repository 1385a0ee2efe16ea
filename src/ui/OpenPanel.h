#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// A modal dialog that lets the user choose one existing file: Qt's own file dialog (the same on
// every desktop and off screen), showing `message` and only the files whose names end in one of
// `extensions` (without the dot, any case). Main thread; needs a widget application.
struct OpenPanel {
    std::string message;
    std::string filterName;               // "Audio files"
    std::vector<std::string> extensions;  // "wav", "mp3"
    std::optional<std::string> directory; // where it opens; the last folder used when none

    // The chosen file, or nothing when the user cancels (or no dialog can be shown).
    std::optional<std::string> run() const;

    // The name filter the dialog shows: "Audio files (*.wav *.WAV *.mp3 *.MP3)".
    std::string nameFilter() const;

    // Replaces the dialog (tests); an empty runner restores it.
    using Runner = std::function<std::optional<std::string>(const OpenPanel&)>;
    static void setRunner(Runner runner);
};

} // namespace ovra
