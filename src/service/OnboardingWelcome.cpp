// The welcome and sign-in steps.
#include "service/OnboardingView.h"

#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/ClientSecret.h"
#include "kit/ThemeFont.h"
#include "overlay/ThemedButtonStyle.h"
#include "platform/DesktopEntryTemplates.h"
#include "platform/Settings.h"
#include "service/onboarding/AccessChoice.h"
#include "ui/Image.h"
#include "ui/SvgImage.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

constexpr double logoSize = 112;

std::shared_ptr<const Image> logo()
{
    // Drawn once and kept, and a failed drawing is kept as well: null is then returned on each
    // call and welcome() shows its fallback.
    static const std::shared_ptr<const Image> image = [] {
        auto drawn = svgImage(appIconSVG, {logoSize, logoSize});
        return drawn ? std::make_shared<const Image>(std::move(*drawn)) : nullptr;
    }();
    return image;
}

const char* providerLabel(CalendarProvider provider)
{
    // Apple leaves the switch and takes the return below it, which also gives the function a
    // result for a value outside the three cases.
    switch (provider) {
    case CalendarProvider::Google: return "Sign in with Google";
    case CalendarProvider::Microsoft: return "Sign in with Microsoft";
    case CalendarProvider::Apple: break;
    }
    return "Use this computer's calendars";
}

} // namespace

bool OnboardingView::googleConfigured()
{
    // Google needs both a client ID and a secret, so a missing ID settles the answer before any
    // secret is looked up.
    if (CalendarAuth::setting("GoogleClientID", "clientID").empty())
        return false;
    // A bundled secret is enough on its own; the shared store is read only when there is none.
    if (auto secret = CalendarAuth::bundled("GoogleClientSecret"))
        return true;
    return !ClientSecret::shared().read().empty();
}

bool OnboardingView::microsoftConfigured() { return !CalendarAuth::setting("MicrosoftClientID", "microsoftClientID").empty(); }

std::vector<OnboardingView::ProviderButton> OnboardingView::providerButtons(bool google, bool microsoft)
{
    std::vector<ProviderButton> buttons;
    if (google)
        buttons.push_back({CalendarProvider::Google, providerLabel(CalendarProvider::Google)});
    if (microsoft)
        buttons.push_back({CalendarProvider::Microsoft, providerLabel(CalendarProvider::Microsoft)});
    // Added whatever the arguments are, so the list is never empty. providerButtons(false, true)
    // gives Microsoft, then the local calendars; with both false, the local calendars stand alone
    // and come first.
    buttons.push_back({CalendarProvider::Apple, providerLabel(CalendarProvider::Apple)});
    return buttons;
}

View OnboardingView::welcome() const
{
    const OverlayTheme& t = screenTheme();
    OnboardingFlow* f = flow;
    auto image = logo();
    // If the logo couldn't be drawn, a rounded rectangle in the accent colour takes its place at
    // the same size, so the layout doesn't shift.
    View icon = image ? ImageView(image, ContentMode::Fill) : View(RoundedRectangle(26, t.accent));
    return VStack(Spacing(26), HAlign::Center,
                  {icon.frame(logoSize, logoSize).shadow(t.accent.opacity(t.glow * 0.5), 30).id("logo"),
                   heading("Welcome to Ovra",
                           "Right before each meeting, Ovra covers your screens so you can't miss it. Join in one click."),
                   Button("Get started", [f] { f->next(); }, ButtonRole::Default)
                       .buttonStyle(ThemedButtonStyle(t, true, false))
                       .padding(Edge::Top, 10)
                       .id("getStarted"),
                   Text("Takes about a minute.").font(themeFont(t, 13)).foreground(t.text.opacity(0.45))});
}

View OnboardingView::signIn() const
{
    const OverlayTheme& t = screenTheme();
    Settings* s = &store();
    // Reads and writes the setting directly and is off until stored, the same default as in
    // current(). The key is one that rebuilds the screen, which is how the footnote below keeps up
    // with the choice.
    Binding<bool> editing([s] { return s->boolean("calendarEditing", false); },
                          [s](bool on) { s->set("calendarEditing", on); });
    // Empty when there is no auth object or no sign-in is under way. An empty optional equals no
    // provider, so all the buttons then keep their normal labels.
    std::optional<CalendarProvider> running = auth ? auth->signingIn() : std::nullopt;
    std::string waiting = auth ? auth->waitingLabel() : std::string();
    OnboardingFlow* f = flow;
    Views buttons;
    bool first = true;
    for (const ProviderButton& button : providerButtons(googleConfigured(), microsoftConfigured())) {
        CalendarProvider provider = button.provider;
        // Only the button whose sign-in is running shows the waiting text. The whole row is
        // disabled meanwhile, so a second sign-in can't be started from here.
        std::string label = running == provider ? waiting : button.label;
        ButtonRole role = provider == CalendarProvider::Google ? ButtonRole::Default : ButtonRole::Normal;
        buttons.push_back(Button(label, [f, provider] { f->onSignIn(provider); }, role)
                              .buttonStyle(ThemedButtonStyle(t, first, false))
                              .id(std::string("signIn.") + (provider == CalendarProvider::Google      ? "google"
                                                            : provider == CalendarProvider::Microsoft ? "microsoft"
                                                                                                      : "local")));
        // The leading style goes to one button by position: Google if configured, otherwise
        // Microsoft, otherwise the local calendars.
        first = false;
    }
    Views column{
        heading("Connect your calendar",
                "Ovra reads your Google Calendar, or the calendars already on this computer, to know when meetings "
                "start. Your events never leave your computer."),
        onboarding::AccessChoice{t, editing}.body(),
        HStack(Spacing(12), VAlign::Center, std::move(buttons)).disabled(running.has_value()).id("providers"),
    };
    // The text comes from the flow, so it survives a rebuild of this screen and stays until
    // setSignInError() replaces or clears it; that call also notifies the observers.
    if (const auto& error = flow->signInError())
        column.push_back(Text(*error)
                             .font(themeFont(t, 14))
                             .foreground(systemOrange())
                             .multilineAlignment(HAlign::Center)
                             .fixedSize(false, true)
                             .frame(Frame::maxWidth(560))
                             .id("signInError"));
    // The wording follows the editing choice as it stands at this build, so the access announced
    // here matches the setting.
    column.push_back(Text(editing.get() ? "Opens your browser. Ovra asks to view and edit your events."
                                        : "Opens your browser. Ovra asks for read-only access.")
                         .font(themeFont(t, 13))
                         .foreground(t.text.opacity(0.45))
                         .id("footnote"));
    return VStack(Spacing(26), HAlign::Center, std::move(column));
}

} // namespace ovra
