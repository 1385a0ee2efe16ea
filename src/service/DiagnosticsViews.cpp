/*
 * Builds the two views in which the user answers the diagnostics question, changes that answer
 * later, reads what is sent, or has it deleted. Both write the answer through
 * applyDiagnosticsConsent, which hands it to the shared service, or stores the setting itself when
 * there is none. The section observes the service or, without one, the setting, and reads the
 * switch's position back from there, so the switch keeps no copy of its own. Deletion runs as a
 * coroutine that reports its progress and result through the section's state.
 */
#include "service/DiagnosticsViews.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "overlay/ThemedButtonStyle.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "platform/Workspace.h"
#include "service/Diagnostics.h"
#include "themes/services/OvraSignals.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

constexpr const char* questionText =
    "Ovra can send anonymous reports about how smoothly it runs and when it crashes: frame rates, crash "
    "locations in Ovra's code, and your computer's model. Never your calendar, meetings, email or themes.";

// Picks what the section listens to: the service when there is one, otherwise the stored setting.
// The fallback ignores the value it is handed, because the rebuilt section reads it again through
// currentConsent.
std::shared_ptr<Observable> observingConsent(Diagnostics* diagnostics)
{
    if (diagnostics)
        return observing(*diagnostics);
    return std::make_shared<ObservedObject>([](std::function<void()> changed) {
        return Settings::standard().observe("shareDiagnostics", [changed](const std::string&) { changed(); });
    });
}

// An empty result means the question was never answered, which is different from a stored false.
std::optional<bool> currentConsent(Diagnostics* diagnostics)
{
    if (diagnostics)
        return diagnostics->consent();
    auto value = Settings::standard().value("shareDiagnostics");
    // The type is checked first because get<bool>() throws on a JSON value that isn't a boolean;
    // such a value counts as unanswered.
    if (value && value->is_boolean())
        return value->get<bool>();
    return std::nullopt;
}

Font font(const OverlayTheme& t, double size, FontWeight weight = FontWeight::Regular)
{
    return Font::system(size, weight, t.font);
}

} // namespace

void openDiagnosticsPage()
{
    // Posted before the lookup, so the signal goes out even when there is no service or no page
    // address and nothing opens.
    OvraSignals::postCloseOverlay();
    if (Diagnostics* d = Diagnostics::shared())
        if (auto url = d->pageURL())
            Workspace::standard().open(*url);
}

void applyDiagnosticsConsent(bool share)
{
    if (Diagnostics* d = Diagnostics::shared()) {
        d->applyConsent(share);
        return;
    }
    // This write also triggers the setting observer that observingConsent installs when there is
    // no service.
    Settings::standard().set("shareDiagnostics", share);
}

// The large and small forms differ only in fonts, spacing, alignment and the frame around them;
// the answers and the link behave the same in both.
View DiagnosticsQuestion::body() const
{
    const OverlayTheme& t = theme;
    bool big = large;
    // Copied into a local so that the click handlers own the callback and don't refer to this
    // struct, which may be gone when a button is pressed.
    auto onAnswer = this->onAnswer;
    // Makes a click handler for one answer: answer(true) returns the function for "Share". The
    // answer is applied before onAnswer runs, so the callback can already rely on it, and an empty
    // onAnswer is skipped.
    auto answer = [onAnswer](bool share) {
        return [onAnswer, share] {
            applyDiagnosticsConsent(share);
            if (onAnswer)
                onAnswer(share);
        };
    };
    View title = big ? Text("Help make Ovra smoother").font(font(t, 30, FontWeight::Semibold)).foreground(t.text)
                     : HStack(Spacing(6), VAlign::Center,
                              {SymbolView("waveform.path.ecg"), Text("Help make Ovra smoother")})
                           .font(font(t, 13, FontWeight::Semibold))
                           .foreground(t.text);
    View text = big ? Text(questionText)
                          .font(font(t, 17))
                          .foreground(t.text.opacity(0.7))
                          .multilineAlignment(HAlign::Center)
                          .fixedSize(false, true)
                          .frame(Frame::maxWidth(560))
                    : Text(questionText)
                          .font(font(t, 12))
                          .foreground(t.text.opacity(0.6))
                          .multilineAlignment(HAlign::Leading)
                          .fixedSize(false, true)
                          .frame(Frame{.maxW = infinity, .alignment = Alignment::leading()});
    View link = Button(Text("See exactly what's collected")
                           .font(font(t, big ? 14 : 11.5, FontWeight::Medium))
                           .foreground(t.accent),
                       [] { openDiagnosticsPage(); })
                    .buttonStyle(ButtonStyle::plain());
    // One style serves both buttons, so "Share" and "Don't share" look alike.
    ButtonStyle style = big ? ThemedButtonStyle(t, false, false) : SmallThemedButtonStyle(t, false, false);
    View answers = HStack(Spacing(10), VAlign::Center,
                          {Button("Don't share", answer(false)).buttonStyle(style),
                           Button("Share", answer(true)).buttonStyle(style)})
                       .padding(Edge::Top, big ? 10 : 2);
    View stack = VStack(Spacing(big ? 16 : 8), big ? HAlign::Center : HAlign::Leading,
                        {std::move(title), std::move(text), std::move(link), std::move(answers)});
    // The large form only spreads over the width it is given; the small one becomes a card with
    // its own padding and tinted background.
    if (big)
        return stack.frame(Frame::maxWidth(infinity));
    return stack.padding(12)
        .frame(Frame{.maxW = infinity, .alignment = Alignment::leading()})
        .background(RoundedRectangle(12, t.accent.opacity(0.14)));
}

View DiagnosticsSection::body() const
{
    // The component's function holds a copy of the section, so it doesn't depend on this object
    // still existing when it runs.
    DiagnosticsSection self = *this;
    return Component("DiagnosticsSection", [self](Scope& s) {
        // The shared service can be missing too, so everything below has to accept a null pointer.
        Diagnostics* diagnostics = self.diagnostics ? self.diagnostics : Diagnostics::shared();
        s.observe(observingConsent(diagnostics));
        auto showingReports = s.state(false);
        // A snapshot of the transparency text, not a live view: it changes only when the row below
        // is clicked or a deletion ends with the panel open.
        auto reports = s.state(std::string());
        auto confirmingDelete = s.state(false);
        auto deleting = s.state(false);
        auto message = s.state(std::optional<std::string>());
        const OverlayTheme& t = self.theme;
        Color dim = t.text.opacity(0.5);

        // Comparing the optional with true makes "never asked" show as off: empty and false both
        // give false, and only a stored true turns the switch on.
        auto consentSwitch = Binding<bool>([diagnostics] { return currentConsent(diagnostics) == true; },
                                           [](bool on) { applyDiagnosticsConsent(on); });
        auto transparency = [diagnostics] {
            return diagnostics ? diagnostics->transparencyText()
                               : std::string("Diagnostics are off. Nothing is recorded or sent.\n");
        };
        Views column{
            SectionTitle("Privacy", t),
            HStack(VAlign::Center, {Text("Share anonymous diagnostics"), Spacer(), ThemedSwitch(t, consentSwitch)}),
            Text("Frame rates, crashes and your computer's model, so Ovra stays smooth. Never your calendar, "
                 "meetings, email or themes.")
                .font(font(t, 11.5))
                .foreground(dim)
                .fixedSize(false, true),
            HoverRow(t, [] { openDiagnosticsPage(); },
                     [dim] {
                         return Views{SymbolView("doc.text.magnifyingglass").frame(20, std::nullopt),
                                      Text("What's collected"), Spacer(),
                                      SymbolView("arrow.up.right").font(Font::system(10, FontWeight::Semibold)).foreground(dim)};
                     }),
            HoverRow(t,
                     [showingReports, reports, transparency] {
                         // The text is fetched before the panel is toggled, so an opening panel
                         // shows the current state at once. It stays outside withAnimation, which
                         // covers only the opening and closing.
                         reports.set(transparency());
                         withAnimation(ViewAnimation::easeOut(0.2), [&] { showingReports.set(!showingReports.get()); });
                     },
                     [open = showingReports.get(), dim] {
                         return Views{SymbolView("curlybraces").frame(20, std::nullopt), Text("See what Ovra sends"),
                                      Spacer(),
                                      SymbolView(open ? "chevron.up" : "chevron.down")
                                          .font(Font::system(10, FontWeight::Semibold))
                                          .foreground(dim)};
                     }),
        };
        // The panel grows with its text up to 260 points; anything longer scrolls inside it.
        if (showingReports.get())
            column.push_back(ScrollView(Text(reports.get())
                                            .font(Font::system(10.5, FontWeight::Regular, FontDesign::Monospaced))
                                            .foreground(t.text.opacity(0.75))
                                            .multilineAlignment(HAlign::Leading)
                                            .fixedSize(false, true)
                                            .frame(Frame{.maxW = infinity, .alignment = Alignment::leading()})
                                            .padding(10))
                                 .frame(Frame::maxHeight(260))
                                 .background(RoundedRectangle(10, t.text.opacity(0.06)))
                                 .id("reports"));
        // Deletion takes two steps: this row only asks for confirmation, and the buttons in the
        // other branch do the work.
        if (!confirmingDelete.get()) {
            column.push_back(HoverRow(t,
                                      [message, confirmingDelete] {
                                          // Removes the result of an earlier deletion, which
                                          // otherwise stays below the question.
                                          message.set(std::nullopt);
                                          confirmingDelete.set(true);
                                      },
                                      [] {
                                          return Views{SymbolView("trash").frame(20, std::nullopt), Text("Delete my data"),
                                                       Spacer()};
                                      }));
        } else {
            bool busy = deleting.get();
            auto run = [diagnostics, deleting, confirmingDelete, message, showingReports, reports, transparency] {
                // Set before the coroutine starts, so the rebuilt section shows the Delete button
                // as busy and disabled, and a second click can't start another deletion.
                deleting.set(true);
                // The lambda captures nothing and takes everything as parameters on purpose. A
                // coroutine copies its parameters into its own frame, but captures stay in the
                // lambda object, a temporary that is gone once this statement ends, while the
                // coroutine may still be waiting for the deletion.
                spawn([](Diagnostics* d, State<bool> deleting, State<bool> confirming, State<std::optional<std::string>> message,
                         State<bool> showing, State<std::string> reports,
                         std::function<std::string()> transparency) -> Task<void> {
                    // Not inside a conditional expression: GCC 12 loses the awaited value there.
                    std::optional<std::string> failure("Diagnostics aren't running.");
                    // Without a service the sentence above remains as the failure. With one, the
                    // awaited result replaces it, and an empty result means success.
                    if (d)
                        failure = co_await d->deleteMyData();
                    // Both flags are cleared on failure as well, so the section returns to the
                    // "Delete my data" row and another attempt has to be confirmed again.
                    deleting.set(false);
                    confirming.set(false);
                    message.set(failure ? *failure : std::string("Deleted. Ovra has a new random ID from now on."));
                    // Read after the wait, so it reflects whether the panel is open now. An open
                    // panel still holds text from before the deletion; a closed one is refilled
                    // when it is opened.
                    if (showing.get())
                        reports.set(transparency());
                }(diagnostics, deleting, confirmingDelete, message, showingReports, reports, transparency));
            };
            column.push_back(HStack(Spacing(8), VAlign::Center,
                                    {Text("Delete everything this computer sent?").font(font(t, 12)), Spacer(),
                                     Button("Cancel", [confirmingDelete] { confirmingDelete.set(false); })
                                         .buttonStyle(SmallThemedButtonStyle(t, false, false))
                                         .fixedSize(),
                                     Button(busy ? "Deleting…" : "Delete", run)
                                         .buttonStyle(SmallThemedButtonStyle(t, true, false))
                                         .disabled(busy)
                                         .fixedSize()}));
        }
        if (message.get())
            column.push_back(Text(*message.get()).font(font(t, 11.5)).foreground(t.text.opacity(0.6)).fixedSize(false, true));
        return VStack(Spacing(10), HAlign::Leading, std::move(column)).foreground(t.text);
    });
}

} // namespace ovra
