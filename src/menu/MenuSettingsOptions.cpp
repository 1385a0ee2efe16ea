/*
 * Builds the options section: the reminder lead time, a set of switches and a row that leads to
 * the look of the overlay. Most controls are bindings straight onto stored settings, with an
 * optional reaction after the write. Launch at login differs: its switch shows a value in the
 * shared State, because the system can refuse the change and the switch must then go back.
 * Problems are put into State's error and followed by `changed`, which redraws the page.
 */
#include "menu/MenuSettingsView.h"

#include "kit/Components.h"
#include "kit/OvraPicker.h"
#include "kit/ThemeFont.h"
#include "menu/LaunchAtLogin.h"
#include "platform/Settings.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

View row(const OverlayTheme& theme, std::string title, Binding<bool> value)
{
    // The title takes the room the switch leaves, from the leading edge, also when it wraps.
    return HStack(VAlign::Center, {Text(std::move(title))
                                       .frame(Frame::maxWidth(infinity).align(Alignment::leading()))
                                       .layoutPriority(1),
                                   ThemedSwitch(theme, std::move(value)).fixedSize()});
}

// Binds a switch to a stored boolean; `fallback` is what it shows while nothing is stored. Both
// closures keep the bare key pointer, so pass a literal or something else that outlives the view.
Binding<bool> setting(const char* key, bool fallback, std::function<void(bool)> reaction = {})
{
    return Binding<bool>([key, fallback] { return Settings::standard().boolean(key, fallback); },
                         [key, reaction](bool on) {
                             // Stored before the reaction runs, so a reaction that reads the
                             // setting finds the new value.
                             Settings::standard().set(key, on);
                             if (reaction)
                                 reaction(on);
                         });
}

} // namespace

// On success nothing is touched, since the caller has already put the new value into State. Only
// LaunchAtLoginError is handled; any other exception passes to the caller.
void MenuSettingsView::setLaunchAtLogin(bool on, std::shared_ptr<State> state, std::function<void()> changed) const
{
    try {
        LaunchAtLogin::setEnabled(on);
    } catch (const LaunchAtLoginError& error) {
        state->error = std::string("Launch at login: ") + error.what();
        // The real state is read back instead of assuming the opposite of `on`. If turning it on
        // throws and readNow gives false, the switch that had moved to on returns to off.
        bool actual = LaunchAtLogin::readNow();
        // Put the switch back without running its reaction again: a second (un)registration would
        // replace the real error with its own.
        state->launchAtLogin = actual;
        changed();
    }
}

View MenuSettingsView::options(std::shared_ptr<State> state, std::function<void()> changed) const
{
    MenuSettingsView self = *this;
    const OverlayTheme& t = theme;
    // One minute is the lead until the user picks another; a stored fraction is cut to whole
    // minutes by the conversion.
    auto lead = Binding<int>([] { return int(Settings::standard().number("leadMinutes", 1)); },
                             [](int minutes) { Settings::standard().set("leadMinutes", minutes); });
    std::vector<OvraOption<int>> choices;
    for (int minutes : {1, 2, 5, 10})
        choices.push_back({minutes, std::to_string(minutes) + " min before"});
    // Zero minutes stands for the start of the meeting. It is added apart from the loop, which
    // would have labelled it "0 min before".
    choices.push_back({0, "When it starts"});
    auto launch = Binding<bool>([state] { return state->launchAtLogin; },
                                [self, state, changed](bool on) {
                                    // The new value is shown first and the system asked second.
                                    // The order matters: storing `on` after the call would
                                    // overwrite the value that a failure had just put back.
                                    state->launchAtLogin = on;
                                    changed();
                                    self.setLaunchAtLogin(on, state, changed);
                                });
    // Turning a gesture on without its backend says what it needs; off never asks anything.
    auto gesture = [state, changed](std::function<bool()> readable, const char* sentence) {
        // Makes a reaction for setting(), so the choice is already stored when it runs and stays
        // stored even if the check fails; only the message is added. An unset `readable` skips the
        // check.
        return [state, changed, readable, sentence](bool on) {
            if (on && readable && !readable()) {
                state->error = sentence;
                changed();
            }
        };
    };
    // With nothing stored, both gestures start on and the video filter starts off. The last row
    // gets an empty handler when onAppearance is unset, so it is still drawn and a press does
    // nothing.
    return VStack(
        Spacing(10), HAlign::Leading,
        {SectionTitle("Reminders", t),
         HStack(VAlign::Center, {Text("Remind me").lineLimit(1), Spacer(), OvraPicker(t, lead, choices).fixedSize()}),
         row(t, "Video meetings only", setting("onlyWithVideo", false)),
         row(t, "Launch at login", launch),
         row(t, "Tap Alt twice to open Ovra",
             setting("doubleOption", true,
                     gesture(keysReadable, "Tapping Alt twice needs an X11 session: Wayland keeps other programs from "
                                           "reading the keyboard."))),
         row(t, "Swipe down with three fingers to open Ovra",
             setting("swipeDownOpens", true,
                     gesture(swipesReadable, "Three-finger swipes need read access to the touchpad: add yourself to "
                                             "the input group and log in again."))),
         HoverRow(t, onAppearance ? onAppearance : std::function<void()>([] {}),
                  [t] {
                      // The icon's gradient runs from corner to corner, (0, 0) to (1, 1), through
                      // the three colors in order.
                      return Views{SymbolView("paintpalette.fill")
                                       .font(Font::system(11))
                                       .foreground(Color::white())
                                       .frame(20, 20)
                                       .background(ShapeView([](Rect r) { return Path::roundedRect(r, 5, true); },
                                                             Paint::linear({Color::rgb(1, 0.3, 0.6), Color::rgb(0.6, 0.3, 1),
                                                                            Color::rgb(0.2, 0.5, 1)},
                                                                           {0, 0}, {1, 1}))),
                                   Text("Themes & look").lineLimit(1).layoutPriority(1), Spacer(),
                                   SymbolView("chevron.right")
                                       .font(Font::system(10, FontWeight::Bold))
                                       .foreground(t.text.opacity(0.4))};
                  })
             .padding(EdgeInsets{0, -8, 0, -8})});
}

} // namespace ovra
