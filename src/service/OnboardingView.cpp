/*
 * Builds the setup screen around the flow's current step and rebuilds it when the flow, the
 * accounts, the scheduler or one of the listed settings changes. Each rebuild in body() takes a
 * fresh copy of the view through current() and draws the bars and the step from it, so they agree
 * on one theme and one set of switches. The buttons of the bars call the flow instead of changing
 * the view, and a new step there leads to the next rebuild. The flow must be set before body()
 * runs, while the accounts and the scheduler may be null.
 */
#include "service/OnboardingView.h"

#include "backgrounds/ThemeBackgroundView.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "kit/ThemeFont.h"
#include "overlay/ThemedButtonStyle.h"
#include "platform/MainLoop.h"
#include "platform/Settings.h"
#include "service/DiagnosticsViews.h"
#include "service/onboarding/TileImages.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeStyles.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

using Step = OnboardingFlow::Step;

constexpr double stepOffset = 40;
constexpr double stepAreaMaxWidth = 820;

// Settings the screen reads; a change of any rebuilds it.
const char* const readKeys[] = {"theme", "doubleOption", "swipeDownOpens", "calendarEditing", "calendarChoices"};

std::shared_ptr<Observable> observingSettings(Settings& settings)
{
    return std::make_shared<ObservedObject>([&settings](std::function<void()> changed) {
        // Keys outside readKeys are dropped, so storing "onboardingStep" causes no rebuild through
        // this path. A setting that the screen starts to read has to be added to that list, or its
        // changes won't show. Returning at the first match reports a change once.
        return settings.observe("", [changed](const std::string& key) {
            for (const char* read : readKeys)
                if (key == read)
                    return changed();
        });
    });
}

int index(Step step) { return static_cast<int>(step); }

double columnSpacing(Step step)
{
    switch (step) {
    case Step::welcome:
    case Step::signIn:
    case Step::tryIt:
        return 26;
    case Step::done:
        return 22;
    default:
        return 24;
    }
}

} // namespace

Settings& OnboardingView::store() const { return settings ? *settings : Settings::standard(); }

OnboardingView OnboardingView::current() const
{
    OnboardingView view = *this;
    Settings& s = store();
    view.themeID = s.string("theme", "midnight");
    view.doubleTap = s.boolean("doubleOption", true);
    view.swipeDown = s.boolean("swipeDownOpens", true);
    view.editingByDefault = s.boolean("calendarEditing", false);
    // The copy shares the already resolved theme with the original. Without this reset,
    // screenTheme() would go on returning the old colours after "theme" changed.
    view.resolvedScreen.reset();
    return view;
}

bool OnboardingView::picksTheme() const
{
    // If the base theme is "midnight" and the setting also says "midnight", this is false: the
    // screen keeps the base colours and body() adds no backdrop layer.
    return themeID != baseTheme.id && themeID != "random" && themeID != "custom";
}

std::optional<OverlayTheme> OnboardingView::picked() const
{
    if (!picksTheme())
        return std::nullopt;
    return OverlayTheme::named(themeID);
}

const OverlayTheme& OnboardingView::screenTheme() const
{
    // Resolved once per copy of the view, so the parts of one build share the same object. The
    // returned reference lasts only while resolvedScreen holds that theme; don't keep it past a
    // reset or the end of the view.
    if (!resolvedScreen)
        resolvedScreen = std::make_shared<const OverlayTheme>(picked().value_or(baseTheme));
    return *resolvedScreen;
}

// Strictly before the current step, so the current one isn't past. Without a flow nothing is.
bool OnboardingView::isPast(Step step) const { return flow && index(step) < index(flow->step()); }

const std::vector<OverlayTheme>& OnboardingView::pickable()
{
    // Built on the first call and kept, so later calls return the same list. The "custom" preset
    // is left out, in line with picksTheme(), which doesn't treat that id as a pick.
    static const std::vector<OverlayTheme> themes = [] {
        std::vector<OverlayTheme> list = OverlayTheme::designed();
        for (const ThemePreset& preset : *ThemePresets::minimal(ThemeStyles::Input::customDim()))
            if (preset.id != "custom")
                list.push_back(OverlayTheme::resolve(preset.style, preset.id, preset.name, ThemeTier::Minimal));
        return list;
    }();
    return themes;
}

View OnboardingView::heading(std::string title, std::string subtitle) const
{
    const OverlayTheme& t = screenTheme();
    return VStack(Spacing(12), HAlign::Center,
                  {Text(std::move(title)).font(themeFont(t, 44, fontWeight(t.titleWeight))).multilineAlignment(HAlign::Center),
                   Text(std::move(subtitle))
                       .font(themeFont(t, 18))
                       .foreground(t.text.opacity(0.65))
                       .multilineAlignment(HAlign::Center)
                       .fixedSize(false, true)
                       .frame(Frame::maxWidth(620))});
}

View OnboardingView::topBar() const
{
    const OverlayTheme& t = screenTheme();
    Step step = flow->step();
    Views row;
    // Welcome and done lie outside the counted steps and show no capsules. On theme (3), signIn
    // and calendars are drawn at 0.45, theme is 22 wide at 0.9, and shortcuts, diagnostics and
    // tryIt are at 0.15.
    if (step != Step::welcome && step != Step::done) {
        Views capsules;
        for (int i = index(Step::signIn); i <= index(Step::tryIt); ++i) {
            auto each = static_cast<Step>(i);
            bool now = each == step;
            double opacity = now ? 0.9 : isPast(each) ? 0.45 : 0.15;
            capsules.push_back(Capsule(t.text.opacity(opacity)).frame(now ? 22 : 8, 8).id(OnboardingFlow::rawValue(each)));
        }
        row.push_back(HStack(Spacing(8), VAlign::Center, std::move(capsules)).id("stepBar"));
    }
    // Added even when there are no capsules, so that "Finish later" stays at the far end of the
    // row on the welcome step too.
    row.push_back(Spacer());
    if (step != Step::done) {
        OnboardingFlow* f = flow;
        row.push_back(Button(Text("Finish later").font(themeFont(t, 13, FontWeight::Medium)).foreground(t.text.opacity(0.5)),
                             [f] { f->onFinishLater(); })
                          .buttonStyle(ButtonStyle::plain())
                          .help("Close setup. Open Ovra again to carry on (Esc)")
                          .id("finishLater"));
    }
    return HStack(VAlign::Center, std::move(row));
}

View OnboardingView::bottomBar() const
{
    const OverlayTheme& t = screenTheme();
    Step step = flow->step();
    OnboardingFlow* f = flow;
    Views row;
    if (step != Step::welcome && step != Step::signIn && step != Step::done)
        row.push_back(Button(HStack(Spacing(4), VAlign::Center, {SymbolView("chevron.left"), Text("Back")})
                                 .font(themeFont(t, 14, FontWeight::Medium))
                                 .foreground(t.text.opacity(0.6)),
                             [f] { f->back(); })
                          .buttonStyle(ButtonStyle::plain())
                          .id("back"));
    row.push_back(Spacer());
    auto next = [f] { f->next(); };
    // The remaining steps get no button here because their own screens move the flow on, for
    // example through "Get started", a diagnostics answer or "Skip".
    if (step == Step::calendars || step == Step::theme) {
        row.push_back(Button("Continue", next, ButtonRole::Default).buttonStyle(ThemedButtonStyle(t, true, false)).id("continue"));
    } else if (step == Step::shortcuts) {
        bool access = hasAccess && hasAccess();
        // "Skip for now" appears only if a shortcut is switched on that this session can't see.
        // With both switched off nothing is being skipped, so the label is "Continue" even without
        // access.
        bool skip = !access && (doubleTap || swipeDown);
        row.push_back(Button(skip ? "Skip for now" : "Continue", next).buttonStyle(ThemedButtonStyle(t, access, false)).id("continue"));
    }
    return HStack(VAlign::Center, std::move(row));
}

View OnboardingView::body() const
{
    // The component's closure holds its own copy, so it doesn't depend on this object still
    // existing when it runs.
    OnboardingView self = *this;
    return Component("OnboardingView", [self](Scope& s) {
        s.observe(observing(*self.flow));
        if (self.auth)
            s.observe(observing(*self.auth));
        if (self.scheduler)
            s.observe(observing(*self.scheduler));
        s.observe(s.memo(0, [&] { return observingSettings(self.store()); }));
        OnboardingView v = self.current();
        const OverlayTheme& t = v.screenTheme();
        // Reuses the theme that screenTheme() has just resolved instead of looking it up again
        // through picked().
        std::optional<OverlayTheme> picked = v.picksTheme() ? std::optional<OverlayTheme>(t) : std::nullopt;
        Step step = v.flow->step();
        bool forward = v.flow->forward();

        View screen = EmptyView();
        switch (step) {
        case Step::welcome: screen = v.welcome(); break;
        case Step::signIn: screen = v.signIn(); break;
        case Step::calendars: screen = v.calendars().onAppear([v] { v.calendarsAppeared(); }); break;
        case Step::theme: screen = v.themes(); break;
        case Step::shortcuts: screen = v.shortcuts(); break;
        case Step::diagnostics: {
            OnboardingFlow* f = v.flow;
            screen = DiagnosticsQuestion{.theme = t, .large = true, .onAnswer = [f](bool) { f->next(); }}.body();
            break;
        }
        case Step::tryIt: screen = v.tryIt(); break;
        case Step::done: screen = v.done(); break;
        }
        // Moving forward, the new screen comes in from 40 and the old one leaves towards -40;
        // moving back, both signs swap.
        double in = forward ? stepOffset : -stepOffset;
        Transition slide = Transition::asymmetric(Transition::offset({in, 0}).combined(Transition::opacity()),
                                                  Transition::offset({-in, 0}).combined(Transition::opacity()));
        View area = ZStack({screen.id(OnboardingFlow::rawValue(step)).transition(slide)}).frame(Frame::maxWidth(stepAreaMaxWidth));

        View column = VStack(Spacing(0), HAlign::Center,
                             {v.topBar().frame(std::nullopt, 30), Spacer(20), std::move(area), Spacer(20),
                              v.bottomBar().frame(std::nullopt, 50)})
                          .padding(EdgeInsets{40, 48, 40, 48});
        Views layers;
        if (picked) {
            OverlayTheme backdrop = *picked;
            // Themes with the same style key get the same host ID, while the layer's own id below
            // still differs by theme.
            std::string hostID = backdrop.styleKey.empty() ? backdrop.id : backdrop.styleKey;
            layers.push_back(IsolatedHost(hostID, [backdrop] { return ThemeBackgroundView(backdrop, true, true); })
                                 .id("background." + backdrop.id)
                                 .transition(Transition::opacity()));
        }
        // Added last so that the controls lie above the backdrop.
        layers.push_back(std::move(column));

        bool hasAccount = v.auth && !v.auth->accounts().empty();
        OnboardingFlow* f = v.flow;
        std::vector<std::string> themeIDs;
        for (const OverlayTheme& each : pickable())
            themeIDs.push_back(each.id);
        // Light text (luminance of at least 0.5) implies a dark backdrop, hence the dark colour
        // scheme. The account handler reads the step when it runs: gaining an account on signIn
        // moves on to calendars, while gaining one on a later step changes nothing.
        return ZStack(std::move(layers))
            .foreground(t.text)
            .environment(colorScheme, luminance(t.text) >= 0.5 ? ColorScheme::Dark : ColorScheme::Light)
            .animation(ViewAnimation::easeInOut(0.45), picked ? picked->id : std::string())
            .animation(ViewAnimation::springy(Spring::withResponse(0.4, 0.9)), index(step))
            .onChange(hasAccount ? "1" : "0",
                      [f, hasAccount] {
                          if (hasAccount && f->step() == Step::signIn)
                              f->next();
                      })
            .onAppear([themeIDs] { onboarding::TileImages::prewarm(themeIDs); })
            .id("onboarding");
    });
}

} // namespace ovra
