#pragma once

#include "ui/Text.h"
#include "ui/views/Forward.h"

#include <optional>
#include <string>

namespace ovra {

struct CardContext;
struct Meeting;
struct OverlayTheme;

// The building blocks of every meeting card.

// How a card's title is set: its lines' alignment, a font instead of the theme's title type, the
// theme's text colour (else the colour around it) and at most how many lines.
struct CardTitleOptions {
    HAlign alignment = HAlign::Center;
    std::optional<Font> font;
    bool colored = true;
    int lineLimit = 3;
};
// The title in the theme's title type; it types itself out from the environment's typewriter start
// (26 characters a second after 7/26 s) and blinks the theme's cursor every 0.55 s.
View CardTitle(const Meeting& meeting, const OverlayTheme& theme, const CardTitleOptions& options);
// The typewriter's text at `elapsed` seconds: shown characters, the cursor, the rest in clear.
AttributedText typewriterText(const std::string& title, double elapsed, const OverlayTheme& theme);

// Join, subtle while the start is 15 minutes or more away (checked every 5 s).
View ThemedJoinButton(const CardContext& ctx, std::optional<std::string> label, std::optional<std::string> icon);
// "Still on: …" with a Join for an earlier meeting with a link; nothing otherwise.
View StillOnLine(const CardContext& ctx, std::optional<Font> font);
// Join (when the meeting has a link), Snooze and Dismiss.
View ButtonRow(const CardContext& ctx, double spacing);
// "Return to join · Esc to dismiss", or "Esc to dismiss" without a link.
View HintLine(const CardContext& ctx, std::optional<Font> font, double opacity);
// The part fades in and rises `rise` points, `gap` × `step` + 0.12 s after it first shows, when
// the environment's `revealLive` holds; otherwise it stands in place.
View StagedReveal(View content, int step, double gap, double rise);

// "Join " and the provider, else "Join meeting".
std::string joinLabel(const Meeting& meeting);
// The join button is subtle this far ahead of the start, and primary from then on.
inline constexpr double joinSubtleSeconds = 900;

} // namespace ovra
