#pragma once

#include "platform/Signal.h"

#include <optional>
#include <string>

namespace ovra {

// How measurement and snapshot runs drive the notes area and the note sheet without user input.
// Only tool runs answer them.
namespace BoardSnapshotHook {

// A note id opens that note's sheet; none closes the open sheet.
Signal<std::optional<std::string>>& requests();
// Text for the open sheet to type.
Signal<std::string>& typing();
// Read when a notes area comes on screen: "composer" opens a new text note, any other value the
// note with that id.
std::optional<std::string>& open();
// The open sheet's body after typing, as note Markdown.
std::optional<std::string>& typed();

} // namespace BoardSnapshotHook
} // namespace ovra
