/*
 * Builds the Customize side panel: a fixed header over a scrolling column of rows, chosen by the
 * kind of theme in use. Surprise me gets a note, an editable theme gets the style editor, and a
 * designed one gets a hint to copy it; the countdown and visibility switches appear for all of
 * them. The rows read the settings while the panel is being built and write back through bindings,
 * and observing the settings and the page state is what brings the panel up to date after a
 * change.
 */
#include "theme-editing/AppearanceView.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "menu/AppearanceUI.h"
#include "menu/MenuNavigation.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "theme-editing/StyleEditor.h"
#include "theme-editing/ThemeActions.h"
#include "ui/Material.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

Settings& settings() { return Settings::standard(); }

Binding<bool> flag(const char* key)
{
    // A key that was never stored reads as on. The bindings keep the bare pointer, so the key must
    // outlive them, as a string literal does.
    return Binding<bool>([key] { return settings().boolean(key, true); }, [key](bool on) { settings().set(key, on); });
}

View note(const OverlayTheme& theme, std::string text)
{
    return Text(std::move(text))
        .font(themeSystemFont(theme, 11.5))
        .foreground(theme.text.opacity(0.5))
        .fixedSize(false, true);
}

std::shared_ptr<Observable> observingSettings()
{
    // Passes settings changes on without looking at which key changed. The chosen id, the edited
    // mark and the switches are plain reads of the settings, so without this they would go stale
    // on screen.
    return std::make_shared<ObservedObject>([](std::function<void()> changed) {
        return settings().observe("", [changed](const std::string&) { changed(); });
    });
}

} // namespace

View AppearanceView::toggleRow(std::string label, Binding<bool> isOn) const
{
    // Borrows the row from a short-lived StyleEditor that is given the theme alone, so the panel's
    // switches look the same as the editor's.
    return StyleEditor{.theme = theme}.toggleRow(std::move(label), std::move(isOn));
}

View AppearanceView::customizePanel() const
{
    // The component builds its content later and repeatedly, so it holds a copy of this value
    // instead of a pointer to it.
    AppearanceView self = *this;
    return Component("CustomizePanel", [self](Scope& s) {
        if (self.state)
            s.observe(self.state);
        s.observe(observingSettings());
        const OverlayTheme& t = self.theme;
        // Without navigation there is no page UI to tell, and the Close button then does nothing.
        std::shared_ptr<AppearanceUI> ui = self.nav ? self.nav->appearanceUI() : nullptr;
        bool random = themeID() == "random";

        View header = HStack(VAlign::Center,
                             {
                                 Text("Customize").font(themeSystemFont(t, 20, fontWeight(t.titleWeight))).foreground(t.text),
                                 Spacer(),
                                 IconButton(t, "xmark", "Close (Esc)",
                                            [ui] {
                                                if (ui)
                                                    ui->setCustomizing(false);
                                            },
                                            26),
                             })
                          .padding(EdgeInsets{.top = 28, .leading = 24, .bottom = 6, .trailing = 24});

        Views rows;
        if (!random) {
            auto page = self.state;
            // The handlers capture the shared page state by value and stay valid after this build.
            // An empty message clears the error shown before.
            rows.push_back(ThemeActions{.theme = t,
                                        .selected = selectedTheme(),
                                        .onSelect = [](const std::string& id) { setThemeID(id); },
                                        .onError =
                                            [page](const std::optional<std::string>& message) {
                                                if (page)
                                                    page->error.set(message);
                                            }}
                               .body());
        }
        if (random)
            rows.push_back(note(t, "Surprise me puts on a different designed theme for each meeting."));
        // Reads as "pill" while nothing is stored, so one segment is marked from the start.
        Binding<std::string> countdown([] { return settings().string("countdownStyle", "pill"); },
                                       [](std::string v) { settings().set("countdownStyle", v); });
        rows.push_back(VStack(Spacing(10), HAlign::Leading,
                              {SectionTitle("Countdown", t),
                               ThemedSegmented<std::string>(t, countdown, {{"pill", "Pill"}, {"ring", "Big ring"}})}));
        rows.push_back(VStack(Spacing(10), HAlign::Leading,
                              {SectionTitle("Show", t), self.toggleRow("Number of people", flag("showAttendees")),
                               self.toggleRow("Calendar name", flag("showCalendar"))}));
        if (!random && editable()) {
            AppearanceView page = self;
            // The style binding, the edited mark and the image check all belong to the theme
            // chosen during this build. Choosing another theme changes the settings, which
            // rebuilds the panel with a fresh set; holding on to an old editor would keep editing
            // the former theme.
            rows.push_back(StyleEditor{.theme = t,
                                       .themeName = selectedTheme().name,
                                       .style = self.style(),
                                       .edited = isEdited(),
                                       .hasImage = !needsImage(selectedTheme()),
                                       .onReset = [page] { page.resetStyle(); },
                                       .onPickImage = [page] { spawn(page.pickImage(false, "custom")); }}
                               .body());
        }
        if (!random && !editable())
            rows.push_back(note(t, "Designed themes come as a set. To change colours, fonts, buttons and the rest, "
                                   "choose Make a copy."));
        // Added last, so a failure from any of the rows above appears at the end of the column.
        std::optional<std::string> error = self.state ? self.state->error.get() : std::nullopt;
        if (error)
            rows.push_back(Text(*error).font(Font::system(11)).foreground(Color::rgb(1, 0.23, 0.19)).fixedSize(false, true));

        // The column is stretched to the full width and aligned to the leading edge; otherwise it
        // would be only as wide as its widest row.
        View content = ScrollView(VStack(Spacing(22), HAlign::Leading, std::move(rows))
                                      .padding(24)
                                      .frame(Frame::maxWidth(infinity).align(Alignment::leading())),
                                  Axis::Vertical);
        Views backdrop{
            MaterialView(Material::ultraThin()).opacity(0.75),
            Rectangle(t.text.opacity(0.03)),
        };
        // The header stays outside the scroll view, so Close remains in reach however far the rows
        // are scrolled.
        return VStack(Spacing(0), HAlign::Leading, {header, content})
            .frame(Frame::fill().align(Alignment::topLeading()))
            .background(ZStack(std::move(backdrop)))
            .overlay(Rectangle(t.text.opacity(0.1)).frame(1, std::nullopt), Alignment::leading())
            // A click no control takes stays here and never reaches the preview beneath.
            .contentShape([](Rect r) { return Path::rect(r); })
            .onTapGesture([] {});
    });
}

} // namespace ovra
