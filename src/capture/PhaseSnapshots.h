#pragma once

#include <string>
#include <vector>

namespace ovra {

// `--phases`: the meeting overlay of each theme at six moments of a meeting's countdown, from calm to
// late, and once with a very long title: seven JPEG files per theme, "{id}-{label}.jpg", each with
// its "Wrote" line. Main thread; changes no setting.
namespace PhaseSnapshots {

struct Phase {
    const char* label;
    double seconds; // from the meeting's start
    const char* title;
};
// In the order they are written.
extern const Phase phases[7];

// Every theme of OverlayTheme::all in its order, or only those whose id is among `only` (when it
// isn't empty). Creates the folder.
void render(const std::string& folder, const std::vector<std::string>& only);

} // namespace PhaseSnapshots

} // namespace ovra
