/*
 * Keeps the chosen theme and its style in the settings and runs the dock's stepping and folding.
 * Style edits split by id: one that starts with "my-" goes to the theme library, any other becomes
 * an entry in the overlay stored under "themeStyles", which wins over the preset's own style when
 * read back. Failures travel as sentences from the write functions to the shared PageState, where
 * the page shows them. The members that use that state also work without it: a step still changes
 * the theme, while waking and folding do nothing.
 */
#include "theme-editing/AppearanceView.h"

#include "menu/MenuNavigation.h"
#include "platform/Json.h"
#include "platform/Settings.h"
#include "theme-rendering/ThemePreviewRenderer.h"
#include "themes/ThemeImages.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeStyles.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace ovra {

namespace {

constexpr const char* themeKeyName = "theme";
constexpr const char* stylesKey = "themeStyles";
constexpr const char* randomID = "random";
constexpr double sampleStartSeconds = 52;

Settings& settings() { return Settings::standard(); }

// Searching backwards from position 0 can match at the very start only: "my-1" counts, "tommy-1"
// doesn't.
bool isUserTheme(const std::string& id) { return id.rfind("my-", 0) == 0; }

ThemeStyles::Map decodedOverlay()
{
    return *ThemeStyles::decoded(ThemeStyles::Input::current());
}

std::string failureSentence(const std::string& why) { return "Couldn't save the theme: " + why; }

// One locked read-modify-write of the minimal presets' edits: the id's entry becomes the whole
// style (or goes, for none), and every decodable entry is written back complete. Stored entries
// this build can't decode stay as they were stored. When anything can't be encoded the stored
// value stays and the reason comes back.
std::optional<std::string> rewriteOverlay(const std::string& id, const std::optional<ThemeStyle>& style)
{
    // Filled from inside the update's callback through a reference, so the callback has to have
    // run by the time update returns.
    std::optional<std::string> failure;
    double dim = ThemeStyles::Input::customDim();
    settings().update(stylesKey, [&](std::optional<Settings::Json> stored) -> std::optional<Settings::Json> {
        std::string bytes = stored ? Settings::decodeData(*stored).value_or(std::string()) : std::string();
        ThemeStyles::Map map = ThemeStyles::decode(bytes, *ThemePresets::minimal(dim));
        json::Value out = json::Value::object();
        json::Value raw;
        // Copies over the raw entries that decoding left out. The id being written is skipped, so
        // resetting an entry that can't be decoded really removes it: with "a" decodable and "b"
        // not, a reset of "b" leaves just "a".
        if (json::parse(bytes, raw) && raw.is_object())
            for (const auto& [key, entry] : raw.items())
                if (!map.count(key) && key != id)
                    out[key] = entry;
        if (style)
            map[id] = *style;
        else
            map.erase(id);
        // One entry that fails to encode gives up the whole write, not just that entry, so the
        // stored value is never half old and half new.
        try {
            for (const auto& [key, entry] : map) {
                json::Value value;
                if (!json::parse(entry.encoded(), value))
                    throw std::domain_error("the style isn't valid JSON");
                out[key] = std::move(value);
            }
            // Sorted keys make the text depend on the entries alone; otherwise the raw entries,
            // added first, could change the order.
            return Settings::encodeData(json::write(out, {.sortKeys = true}));
        } catch (const std::exception& e) {
            failure = failureSentence(e.what());
            return stored;
        }
    });
    return failure;
}

} // namespace

std::string AppearanceView::themeID() { return settings().string(themeKeyName, "midnight"); }

void AppearanceView::setThemeID(const std::string& id) { settings().set(themeKeyName, id); }

std::string AppearanceView::customImagePath() { return settings().string(ThemeImages::customImagePathKey); }

OverlayOptions AppearanceView::options() { return OverlayOptions::current(); }

OverlayTheme AppearanceView::selectedTheme()
{
    std::string id = themeID();
    return OverlayTheme::named(id == randomID ? std::string("aurora") : id);
}

Binding<ThemeStyle> AppearanceView::style(const std::string& id)
{
    // Looks in the library for a user theme; for other ids first in the overlay, then among the
    // minimal presets. An id found nowhere, such as a designed theme's, reads as a default style.
    // The setter drops the failure sentence, so callers that must report it use writeStyle or the
    // page's own binding.
    return Binding<ThemeStyle>(
        [id] {
            if (isUserTheme(id))
                return ThemeLibrary::style(id).value_or(ThemeStyle{});
            ThemeStyles::Map overlay = decodedOverlay();
            if (auto it = overlay.find(id); it != overlay.end())
                return it->second;
            for (const ThemePreset& preset : *ThemePresets::minimal(ThemeStyles::Input::customDim()))
                if (preset.id == id)
                    return preset.style;
            return ThemeStyle{};
        },
        [id](ThemeStyle style) { writeStyle(id, style); });
}

std::optional<std::string> AppearanceView::writeStyle(const std::string& id, const ThemeStyle& style)
{
    if (isUserTheme(id)) {
        // The library leaves a style it can't encode unwritten; say so here.
        if (style.keyText().empty())
            return failureSentence("a number in the style can't be stored");
        ThemeLibrary::update(id, style, std::nullopt);
        return std::nullopt;
    }
    return rewriteOverlay(id, style);
}

Binding<ThemeStyle> AppearanceView::style() const
{
    // The id is fixed when the binding is made: an edit that arrives after another theme was
    // chosen still goes to the theme it was meant for. Every write sets the page's error, so a
    // success clears an earlier failure.
    Binding<ThemeStyle> stored = style(themeID());
    std::string id = themeID();
    auto page = state;
    return Binding<ThemeStyle>([stored] { return stored.get(); },
                               [id, page](ThemeStyle s) {
                                   auto failure = writeStyle(id, s);
                                   if (page)
                                       page->error.set(failure);
                               });
}

bool AppearanceView::editable()
{
    // The second test is needed because "random" previews as "aurora": without it the answer would
    // hang on that theme's tier.
    return selectedTheme().tier != ThemeTier::Designed && themeID() != randomID;
}

bool AppearanceView::isEdited()
{
    std::string id = themeID();
    return !isUserTheme(id) && decodedOverlay().count(id) > 0;
}

void AppearanceView::resetStyle() const
{
    std::string id = themeID();
    // Touches the overlay alone, so for a user theme the library's style stays as it is.
    auto failure = rewriteOverlay(id, std::nullopt);
    if (state)
        state->error.set(failure);
}

std::vector<OverlayTheme> AppearanceView::themesInTier(ThemeTier tier)
{
    switch (tier) {
    case ThemeTier::Designed: return OverlayTheme::designed();
    case ThemeTier::Minimal: return OverlayTheme::minimal();
    case ThemeTier::Custom: {
        // Has to come before the list is read, so that a stale library is brought up to date
        // first.
        ThemeLibrary::synchronizeIfStale();
        return ThemeLibrary::decoded()->themes;
    }
    }
    return {};
}

bool AppearanceView::needsImage(const OverlayTheme& theme)
{
    const auto* custom = std::get_if<ThemeBackground::Custom>(&theme.background.kind);
    return custom && !custom->path && customImagePath().empty();
}

ThemeTier AppearanceView::tierOf(const std::string& id)
{
    return id == randomID ? ThemeTier::Designed : OverlayTheme::named(id).tier;
}

std::string AppearanceView::themeKey(const OverlayTheme& theme)
{
    return theme.styleKey.empty() ? theme.id : theme.styleKey;
}

Meeting AppearanceView::sample() { return ThemePreviewRenderer::sampleMeeting(sampleStartSeconds); }

std::optional<std::string> AppearanceView::stepped(const std::vector<std::string>& candidates,
                                                   const std::string& current, int delta)
{
    if (candidates.empty())
        return std::nullopt;
    auto it = std::find(candidates.begin(), candidates.end(), current);
    // The current id can be missing when the dock shows another tier than the chosen theme's. A
    // step forward then enters at the first candidate, a step back at the last.
    if (it == candidates.end())
        return delta > 0 ? candidates.front() : candidates.back();
    // Signed arithmetic lets a step back from index 0 become -1 and be held at 0, where an
    // unsigned index would wrap to a huge one. At the other end, index 2 of three plus 1 is held
    // at 2, so the same id comes back.
    long index = std::clamp<long>(long(it - candidates.begin()) + delta, 0, long(candidates.size()) - 1);
    return candidates[std::size_t(index)];
}

void AppearanceView::step(int delta) const
{
    ThemeTier tier = state ? state->tier.get() : tierOf(themeID());
    std::vector<std::string> candidates;
    // Themes still waiting for a picture are passed over, so stepping never lands on one.
    for (const OverlayTheme& t : themesInTier(tier))
        if (!needsImage(t))
            candidates.push_back(t.id);
    if (tier == ThemeTier::Designed)
        candidates.push_back(randomID);
    auto picked = stepped(candidates, themeID(), delta);
    if (!picked)
        return;
    setThemeID(*picked);
    wake();
}

void AppearanceView::wake() const
{
    if (!state)
        return;
    SystemTime now = systemNow();
    // The minimum time stands for "never woken". It is tested before the subtraction below, which
    // would overflow with it.
    bool wokeBefore = state->lastWake != SystemTime::min();
    if (state->awake.get() && wokeBefore &&
        std::chrono::duration<double>(now - state->lastWake).count() <= wakeThrottleSeconds)
        return;
    // Counts accepted wakes only. With wakes at 0, 0.4 and 0.6 s, the second is ignored and the
    // third moves the fold from 3 to 3.6 s.
    state->lastWake = now;
    if (!state->awake.get())
        state->awake.set(true);
    // The state owns the timer, so a strong pointer in the callback would form a cycle and keep a
    // closed page alive until the fold.
    std::weak_ptr<PageState> weak = state;
    state->sleepTask = MainLoop::main().after(
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(foldSeconds)), [weak] {
            if (auto page = weak.lock())
                page->awake.set(false);
        });
}

void AppearanceView::cancelFold() const
{
    // Leaves `awake` as it is: a dock that was open stays open, with no fold pending.
    if (state)
        state->sleepTask = Timer();
}

// The pointer over the dock holds it open even after the timer has cleared `awake`.
bool AppearanceView::dockOpen() const { return state && (state->awake.get() || state->overDock.get()); }

} // namespace ovra
