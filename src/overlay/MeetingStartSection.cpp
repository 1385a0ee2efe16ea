/*
 * Builds the settings section for the start of a meeting and carries out a change of sound. The
 * controls read and write the settings store through bindings, and an observer on the store
 * redraws the section. A new sound is stored first; then a task posted to the main loop runs
 * soundChanged(), which calls pickSound() when a custom file is still needed. Failures go into the
 * shared State, which nothing observes, so the tasks bump a revision counter when they end.
 */
#include "overlay/MeetingStartSection.h"

#include "kit/Components.h"
#include "kit/OvraControls.h"
#include "kit/OvraPicker.h"
#include "kit/ThemeFont.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayPanels.h"
#include "overlay/OverlaySounds.h"
#include "platform/MainLoop.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "themes/OverlaySounds.h"
#include "themes/services/MusicControl.h"
#include "ui/FilePicker.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>

namespace ovra {

namespace {

constexpr const char* fallbackSound = "Glass";
constexpr double fallbackVolume = 0.8;

Settings& settings() { return Settings::standard(); }

// The picker, its check for a real change and the play button all read the sound here, so they
// agree on the fallback before the user has chosen anything.
std::string soundSetting() { return settings().string(OverlaySounds::soundKey, fallbackSound); }

// A two-way binding to one settings key. The general template has no body, so a type without a
// specialisation below does not build. The key is kept as a bare pointer and must outlive the
// binding, as a literal or a constant does.
template <class T>
Binding<T> setting(const char* key, T fallback);

template <>
Binding<std::string> setting(const char* key, std::string fallback)
{
    return Binding<std::string>([key, fallback] { return settings().string(key, fallback); },
                                [key](std::string v) { settings().set(key, std::move(v)); });
}

template <>
Binding<double> setting(const char* key, double fallback)
{
    return Binding<double>([key, fallback] { return settings().number(key, fallback); },
                           [key](double v) { settings().set(key, v); });
}

template <>
Binding<int> setting(const char* key, int fallback)
{
    // Read as a number and cast, which drops a fraction: a stored 2.7 would read as 2.
    return Binding<int>([key, fallback] { return int(settings().number(key, fallback)); },
                        [key](int v) { settings().set(key, v); });
}

template <>
Binding<bool> setting(const char* key, bool fallback)
{
    return Binding<bool>([key, fallback] { return settings().boolean(key, fallback); },
                         [key](bool v) { settings().set(key, v); });
}

std::shared_ptr<Observable> observingSettings()
{
    // The name of the changed key is dropped, because the section reads the settings it needs
    // again when it draws.
    return std::make_shared<ObservedObject>([](std::function<void()> changed) {
        return settings().observe("", [changed](const std::string&) { changed(); });
    });
}

std::shared_ptr<Observable> observingMusicBlocked()
{
    // The new flag is dropped too; body() asks MusicControl::blocked() afresh.
    return std::make_shared<ObservedObject>(
        [](std::function<void()> changed) { return MusicControl::observeBlocked([changed](bool) { changed(); }); });
}

// Choices the open list's highlight doesn't preview.
bool previewable(const std::string& sound) { return sound != "None" && sound != "custom" && sound != "spotify"; }

View label(const OverlayTheme& theme, std::string text) { return Text(std::move(text)).foreground(theme.text.opacity(0.7)); }

View caption(const OverlayTheme& theme, std::string text, Color color)
{
    return Text(std::move(text)).font(themeSystemFont(theme, 11.5)).foreground(color).fixedSize(false, true);
}

} // namespace

// The values are what gets stored, and previewable(), soundChanged() and body() compare them as
// text. Renaming "None", "custom" or "spotify" means changing those places as well, and settings
// already stored would still hold the old word.
std::vector<OvraOption<std::string>> MeetingStartSection::soundOptions(const std::string& customName)
{
    std::vector<OvraOption<std::string>> options{
        {.value = "None", .label = "None", .icon = "speaker.slash"},
        {.value = "theme", .label = "Theme's sound", .icon = "paintpalette"},
    };
    // The first entry of a group carries the heading for the whole group, so an empty list of
    // chimes leaves no heading behind.
    bool first = true;
    for (const std::string& chime : OverlaySounds::chimes()) {
        options.push_back({.value = chime, .label = chime});
        if (first)
            options.back().section = "Ovra chimes";
        first = false;
    }
    // Set again for the second group, which would otherwise get no heading.
    first = true;
    for (const std::string& name : OverlaySounds::system()) {
        options.push_back({.value = name, .label = name});
        if (first)
            options.back().section = "Classic sounds";
        first = false;
    }
    // A stored name of "bell.wav" gives the label "File: bell.wav".
    options.push_back({.value = "custom",
                       .label = customName.empty() ? "Audio file…" : "File: " + customName,
                       .icon = "waveform",
                       .section = "Your own"});
    options.push_back({.value = "spotify", .label = "Spotify song", .icon = "music.note"});
    return options;
}

FileRequest MeetingStartSection::soundPanel()
{
    // The extensions only narrow what the panel offers. Whether a file can really be used is
    // decided by OverlaySounds::setCustom() in pickSound().
    return FileRequest{.message = "Choose a sound for the meeting overlay",
                       .filterName = "Audio files",
                       .extensions = {"wav", "aiff", "aif", "caf", "mp3", "m4a", "aac", "flac"}};
}

Task<bool> MeetingStartSection::pickSound(std::shared_ptr<State> state)
{
    std::optional<FilePick> pick;
    // The result is written by reference into this coroutine's frame, which stays alive across the
    // co_await below. The lambda is a named local for the same reason: a coroutine lambda reads
    // its captures from the lambda object, so that object has to outlast the run.
    auto run = [&pick]() -> Task<void> { pick = co_await FilePicker::open(soundPanel()); };
    co_await OverlayPanels::runAboveMenu(run);
    // Cancelling is not an error: nothing is reported, and an earlier message stays as it was.
    if (!pick || pick->isCancelled())
        co_return false;
    if (pick->isFailed()) {
        state->error = pick->failure;
        co_return false;
    }
    // A returned value is the reason for a failure; no value means the file was accepted.
    if (auto failure = OverlaySounds::setCustom(pick->path)) {
        state->error = "Couldn't use that sound: " + *failure;
        co_return false;
    }
    state->error.reset();
    // Written only after the file was accepted, so a failed import leaves the stored sound alone.
    settings().set(OverlaySounds::soundKey, "custom");
    OverlaySounds::play("custom");
    co_return true;
}

Task<void> MeetingStartSection::soundChanged(std::string from, std::string to, std::shared_ptr<State> state)
{
    // With a file stored from an earlier pick this is skipped, and "custom" simply plays at the
    // end like the other sounds.
    if (to == "custom" && settings().string(OverlaySounds::customSoundPathKey).empty()) {
        bool picked = co_await pickSound(state);
        // The picker has already stored "custom" by now. Without writing the old sound back, a
        // cancelled pick would leave "custom" chosen with no file behind it.
        if (!picked)
            settings().set(OverlaySounds::soundKey, from);
        co_return;
    }
    // Choosing Spotify plays no preview; it only silences what the previous choice may still be
    // playing.
    if (to == "spotify") {
        OverlaySounds::stop();
        co_return;
    }
    OverlaySounds::play(to);
}

View MeetingStartSection::body() const
{
    MeetingStartSection self = *this;
    return Component("MeetingStartSection", [self](Scope& s) {
        const OverlayTheme& t = self.theme;
        auto state = s.state(std::make_shared<State>()).get();
        // The number itself means nothing. Raising it redraws the section after a task has changed
        // State.
        auto revision = s.state(0);
        std::function<void()> changed = [revision] { revision.set(revision.get() + 1); };
        s.observe(observingSettings());
        s.observe(observingMusicBlocked());

        std::string current = soundSetting();
        auto sound = Binding<std::string>(soundSetting, [state, changed](std::string to) {
            // Read again at the moment of the change, as the value from the last drawing may be
            // out of date. Picking the sound that is already set ends here, without playing it or
            // opening the panel.
            std::string from = soundSetting();
            if (to == from)
                return;
            settings().set(OverlaySounds::soundKey, to);
            // After the picker's list has closed: a first "custom" opens the file panel.
            MainLoop::main().post([from, to, state, changed] {
                // changed() comes after the await, so the redraw shows an error set during the
                // pick.
                spawn([from, to, state, changed]() -> Task<void> {
                    co_await soundChanged(from, to, state);
                    changed();
                });
            });
        });
        std::function<void(const std::string&)> highlight = [](const std::string& value) {
            if (previewable(value))
                SoundPreview::play(value);
        };
        bool silent = current == "None";
        Views soundRow{
            OvraPicker(t, sound, soundOptions(settings().string(OverlaySounds::customSoundNameKey)), highlight).fixedSize(),
            Spacer(4),
            IconButton(t, "play.fill", "Play sound", [] { OverlaySounds::play(soundSetting()); }, 26).disabled(silent),
            IconButton(t, "stop.fill", "Stop", [] { OverlaySounds::stop(); }, 26).disabled(silent),
        };

        Views rows{
            SectionTitle("When a meeting starts", t),
            label(t, "Snooze for"),
            ThemedSegmented<int>(t, setting<int>("snoozeMinutes", 1),
                                 {{1, "1 min"}, {2, "2 min"}, {5, "5 min"}, {10, "10 min"}}),
            label(t, "Sound").padding(Edge::Top, 4),
            HStack(Spacing(6), VAlign::Center, std::move(soundRow)),
        };
        // This button calls pickSound() directly and not soundChanged(): the sound is "custom"
        // already, so a cancelled pick has no earlier choice to restore.
        if (current == "custom")
            rows.push_back(Button("Change file…", [state, changed] {
                               spawn([state, changed]() -> Task<void> {
                                   co_await pickSound(state);
                                   changed();
                               });
                           })
                               .buttonStyle(SmallThemedButtonStyle(t, false)));
        if (current == "spotify") {
            std::string link = settings().string("spotifyLink");
            rows.push_back(TextField("Paste a Spotify song or playlist link", setting<std::string>("spotifyLink", ""))
                               .font(themeSystemFont(t, 13))
                               .padding(EdgeInsets{.top = 7, .leading = 10, .bottom = 7, .trailing = 10})
                               .background(RoundedRectangle(8, t.text.opacity(0.1))));
            // One of three captions. A missing app comes first, since the link makes no difference
            // then, and an empty field is not reported as a bad link.
            if (!MusicControl::spotifyInstalled())
                rows.push_back(caption(t, "Spotify isn't installed, so Ovra will play Glass instead.", systemOrange()));
            else if (!link.empty() && !MusicControl::spotifyURI(link))
                rows.push_back(caption(t, "That doesn't look like a Spotify link. In Spotify: Share → Copy link.", systemOrange()));
            else
                rows.push_back(caption(t, "Plays in the Spotify app, and stops when you join, snooze or dismiss.",
                                       t.text.opacity(0.5)));
        } else if (!silent) {
            // The slider is left out for "None" and for Spotify. It starts at 0.1, so it cannot be
            // dragged to silence, and a value of 0.8 is labelled "80%".
            rows.push_back(HStack(Spacing(8), VAlign::Center,
                                  {SymbolView("speaker.fill").foreground(t.text.opacity(0.5)),
                                   OvraSlider(t, setting<double>(OverlaySounds::soundVolumeKey, fallbackVolume), 0.1, 1.0, std::nullopt,
                                              [] { OverlaySounds::play(soundSetting()); },
                                              [](double v) { return std::to_string(std::lround(v * 100)) + "%"; }),
                                   SymbolView("speaker.wave.3.fill").foreground(t.text.opacity(0.5))})
                               .font(themeSystemFont(t, 11)));
        }
        bool pauseMusic = settings().boolean(OverlaySounds::pauseMusicKey, false);
        rows.push_back(HStack(VAlign::Center, {Text("Pause my music").layoutPriority(1), Spacer(),
                                               ThemedSwitch(t, setting<bool>(OverlaySounds::pauseMusicKey, false)).fixedSize()}));
        rows.push_back(caption(t, "Pauses music players when the overlay opens.", t.text.opacity(0.5)));
        // Shown only when a current choice needs control over music: the Spotify sound or the
        // pause switch.
        if (MusicControl::blocked() && (current == "spotify" || pauseMusic))
            rows.push_back(caption(t, "Your desktop is blocking Ovra from controlling your music.", systemOrange()));
        rows.push_back(label(t, "Cover").padding(Edge::Top, 4));
        // OverlayController::cardScreens() takes every value but "primary" as all displays, which
        // matches the "all" shown here while nothing is stored.
        rows.push_back(ThemedSegmented<std::string>(t, setting<std::string>(OverlayController::displaysKey, "all"),
                                                    {{"all", "All displays"}, {"primary", "Main display"}}));
        // The message stays until pickSound() accepts a file, which resets it.
        if (state->error)
            rows.push_back(
                Text(*state->error).font(themeSystemFont(t, 11)).foreground(systemRed()).fixedSize(false, true));
        return VStack(Spacing(10), HAlign::Leading, std::move(rows));
    });
}

} // namespace ovra
