/*
 * Builds the account parts of the settings page: a sign-in column, a collapsible group for one
 * account, and the calendars section that stacks those groups above an add-account control. Each
 * build reads accounts, calendars and client settings afresh from auth, the scheduler and
 * Settings, while the expanded ids and the pending removal live in the shared State so that they
 * survive a rebuild. Handlers that alter State call `changed` afterwards to have the view built
 * again. Sign-in and editing rights leave through the optional callbacks onSignIn and
 * onSetEditing, run as spawned tasks.
 */
#include "menu/MenuSettingsView.h"

#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "kit/Components.h"
#include "kit/OvraPicker.h"
#include "kit/ThemeFont.h"
#include "calendar/auth/ClientSecret.h"
#include "platform/Settings.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <set>

namespace ovra {

namespace {

// An account without a recorded kind counts as Google, both for its label and when accountGroup
// counts distinct providers.
CalendarProvider providerOf(const Account& account) { return account.kind.value_or(CalendarProvider::Google); }

const char* providerName(CalendarProvider provider)
{
    switch (provider) {
    case CalendarProvider::Google: return "Google";
    case CalendarProvider::Microsoft: return "Outlook";
    case CalendarProvider::Apple: return "This computer";
    }
    // Reached only with a value outside the three cases; an empty string rather than null keeps
    // the result usable as text.
    return "";
}

// Needs just a client ID, where Google needs a secret too. Callers leave the Microsoft entry out
// altogether when this is false, instead of showing it disabled.
bool microsoftAvailable() { return !CalendarAuth::setting("MicrosoftClientID", "microsoftClientID").empty(); }

// Looks at the bundled pair alone, so a client typed in by the user does not count. signIn uses it
// to decide whether the client fields are shown.
bool googleBuiltIn() { return CalendarAuth::bundled("GoogleClientID") && CalendarAuth::bundled("GoogleClientSecret"); }

// Google sign-in can start: the build brings its OAuth client, or the user entered one.
bool googleReady()
{
    // Both halves must be non-empty: an ID with no secret still leaves Google sign-in unavailable.
    return !CalendarAuth::setting("GoogleClientID", GoogleAuth::clientIDKey).empty() &&
           !CalendarAuth::setting("GoogleClientSecret", "clientSecret").empty();
}

// The fields for the user's own Google OAuth client, with what keeps the secret from being kept.
void addGoogleClientFields(Views& column, const OverlayTheme& t, std::function<void()> changed)
{
    // The binding holds no copy of the text: it reads and writes the stored setting directly.
    // `changed` follows the write so that the rebuild asks googleReady again with the new value.
    auto clientID = Binding<std::string>([] { return Settings::standard().string(GoogleAuth::clientIDKey); },
                                         [changed](std::string v) {
                                             Settings::standard().set(GoogleAuth::clientIDKey, v);
                                             changed();
                                         });
    // The secret goes through ClientSecret, not through the settings key used for the ID. The
    // rebuild after a write also asks problem() again, so the line under the fields follows the
    // latest attempt.
    auto secret = Binding<std::string>([] { return ClientSecret::shared().read(); },
                                       [changed](std::string v) {
                                           ClientSecret::shared().write(v);
                                           changed();
                                       });
    column.push_back(ThemedFieldBox(TextField("Client ID", clientID), t));
    column.push_back(ThemedFieldBox(SecureField("Client secret", secret), t));
    if (auto problem = ClientSecret::shared().problem())
        column.push_back(Text(*problem).font(themeSystemFont(t, 11)).foreground(t.text.opacity(0.6)).fixedSize(false, true));
}

// A failed sign-in, said beside the buttons that started it.
View signInErrorLine(const OverlayTheme& t, const CalendarAuth& auth)
{
    // Without an error this yields an empty view, so both callers can append the result
    // unconditionally.
    auto error = auth.signInError();
    return error ? Text(*error).font(themeSystemFont(t, 11)).foreground(systemRed()).fixedSize(false, true).id("signInError")
                 : EmptyView();
}

} // namespace

// Shared by the sign-in column and the add-account control. It clears the old message in State
// first and redraws, so a new attempt does not start beneath the previous error.
void MenuSettingsView::startSignIn(CalendarProvider provider, std::shared_ptr<State> state,
                                   std::function<void()> changed) const
{
    state->error.reset();
    changed();
    // An unset callback is allowed: the old error is still cleared, and nothing else happens.
    if (!onSignIn)
        return;
    // A failed sign-in is published by the shell's sign-in path in the account manager's error.
    spawn(onSignIn(provider), [](std::exception_ptr) {});
}

View MenuSettingsView::signIn(std::shared_ptr<State> state, std::function<void()> changed) const
{
    // The button handlers run after this method has returned, so they hold a copy of the view and
    // a share of State instead of `this`.
    MenuSettingsView self = *this;
    const OverlayTheme& t = theme;
    auto signing = auth->signingIn();
    // Only the provider now signing in swaps its title for the waiting label. Comparing an empty
    // optional with a provider is false, so with no sign-in under way the buttons keep their own
    // titles.
    auto label = [&](CalendarProvider p, std::string title) {
        return signing == p ? auth->waitingLabel() : std::move(title);
    };
    // This helper is used only while the column is built, so it may capture locals by reference;
    // the press handler inside it outlives the call and captures by value.
    auto button = [&](CalendarProvider p, std::string title, bool primary, bool disabled) {
        return Button(Text(label(p, std::move(title))).frame(Frame::maxWidth(infinity)),
                      [self, p, state, changed] { self.startSignIn(p, state, changed); })
            .buttonStyle(SmallThemedButtonStyle(t, primary, false))
            .disabled(disabled);
    };
    Views column{Text("Connect Google Calendar, or use the calendars already on this computer, and Ovra will take "
                      "over your screen right before each meeting.")
                     .foreground(t.text.opacity(0.7))
                     .fixedSize(false, true)};
    // Readiness and field visibility are separate tests. With a complete client typed in by the
    // user and none bundled, googleReady is true and googleBuiltIn false: the button works and the
    // fields stay for later edits.
    bool needsClient = !googleReady();
    if (!googleBuiltIn())
        addGoogleClientFields(column, t, changed);
    // One sign-in at a time: while any provider is signing in, every button in this column is
    // disabled, not just the one that was pressed.
    bool busy = signing.has_value();
    column.push_back(button(CalendarProvider::Google, "Sign in with Google", true, busy || needsClient));
    if (microsoftAvailable())
        column.push_back(button(CalendarProvider::Microsoft, "Sign in with Microsoft", false, busy));
    column.push_back(button(CalendarProvider::Apple, "Use this computer's calendars", false, busy));
    column.push_back(signInErrorLine(t, *auth));
    return VStack(Spacing(12), HAlign::Leading, std::move(column));
}

// The group starts with either the removal question or the normal header row, never both. The
// expanded body comes after whichever was chosen, so asking for removal does not collapse an open
// account.
View MenuSettingsView::accountGroup(const Account& account, std::shared_ptr<State> state,
                                    std::function<void()> changed) const
{
    MenuSettingsView self = *this;
    const OverlayTheme& t = theme;
    std::string id = account.id();
    std::vector<CalendarInfo> mine;
    // The scheduler's list spans accounts, so the calendars are picked out by account ID, keeping
    // the scheduler's order.
    for (const CalendarInfo& c : scheduler->calendars())
        if (c.accountID == id)
            mine.push_back(c);
    int enabled = 0;
    for (const CalendarInfo& c : mine)
        enabled += scheduler->isEnabled(c) ? 1 : 0;
    bool open = state->expanded.count(id) > 0;
    // Collects distinct providers over all accounts, to decide whether a header must name its own.
    // Two Google accounts give a set of one and no label; one Google and one Outlook account give
    // two, and both headers are labelled.
    std::set<CalendarProvider> providers;
    for (const Account& a : auth->accounts())
        providers.insert(providerOf(a));
    Views group;
    // State holds a single id here, so at most one account asks for confirmation, and asking about
    // another moves the question there. An empty optional matches no id.
    if (state->confirmingRemoval == id) {
        // Local copies of the member pointers let the Remove handler capture them by value,
        // without depending on this view object.
        CalendarAuth* auth = this->auth;
        Scheduler* scheduler = this->scheduler;
        group.push_back(
            HStack(VAlign::Center,
                   {Text("Remove " + account.displayName() + "?").lineLimit(1).truncationMode(Truncation::Middle), Spacer(),
                    Button("Cancel",
                           [state, changed] {
                               state->confirmingRemoval.reset();
                               changed();
                           })
                        .buttonStyle(SmallThemedButtonStyle(t, false, false)),
                    Button("Remove",
                           [state, changed, auth, scheduler, account] {
                               // The question is withdrawn and the view redrawn before the account
                               // goes. The refresh is requested after signOut, so that it does not
                               // start ahead of the removal. The handler works on its own copy of
                               // the account.
                               state->confirmingRemoval.reset();
                               changed();
                               auth->signOut(account);
                               scheduler->refreshInBackground();
                           },
                           ButtonRole::Destructive)
                        .buttonStyle(SmallThemedButtonStyle(t, true, true))})
                .padding(8)
                .background(RoundedRectangle(10, Color::rgb(1, 0.23, 0.19).opacity(0.14))));
    } else {
        // The right-pointing chevron turns a quarter circle when the group is open. Long account
        // names are cut in the middle, which keeps both ends readable.
        Views header{SymbolView("chevron.right")
                         .font(Font::system(10, FontWeight::Bold))
                         .foreground(t.text.opacity(0.5))
                         .rotationEffect(open ? M_PI / 2 : 0)
                         .frame(12, std::nullopt),
                     Text(account.displayName())
                         .font(themeSystemFont(t, 13, FontWeight::Medium))
                         .lineLimit(1)
                         .truncationMode(Truncation::Middle)
                         .layoutPriority(1)};
        if (providers.size() >= 2)
            header.push_back(Text(providerName(providerOf(account)))
                                 .font(themeSystemFont(t, 11))
                                 .foreground(t.text.opacity(0.5))
                                 .lineLimit(1)
                                 .fixedSize());
        header.push_back(Spacer(6));
        // The count is left out while the account has no calendars, which avoids showing "0 of 0".
        // With five calendars and two enabled it reads "2 of 5".
        if (!mine.empty())
            header.push_back(Text(std::to_string(enabled) + " of " + std::to_string(mine.size()))
                                 .font(themeSystemFont(t, 11).withMonospacedDigits())
                                 .foreground(t.text.opacity(0.5))
                                 .fixedSize());
        header.push_back(OvraMenuButton(
            t, true,
            [state, changed, id] {
                // Choosing this item signs nothing out: it only records the id, which makes the
                // next build show the question. The state change and `changed` sit inside the same
                // animation so that the swap is animated.
                PopupRow remove = PopupRow::item("Remove account…", [state, changed, id] {
                    withAnimation(ViewAnimation::springy(Spring::withResponse(0.2, 0.85)), [&] {
                        state->confirmingRemoval = id;
                        changed();
                    });
                });
                remove.icon = "person.crop.circle.badge.minus";
                remove.destructive = true;
                return std::vector<OvraMenuItem>{{remove}};
            },
            [t](bool menuOpen) {
                return SymbolView("ellipsis")
                    .font(Font::system(12, FontWeight::Semibold))
                    .frame(22, 22)
                    .background(Circle(t.text.opacity(menuOpen ? 0.14 : 0)));
            }));
        group.push_back(HoverRow(t,
                                 [state, changed, id] {
                                     withAnimation(ViewAnimation::springy(Spring::withResponse(0.2, 0.85)), [&] {
                                         // erase returns how many entries it removed, which makes
                                         // this a toggle: 1 means the group was open and is now
                                         // closed, 0 means it was closed and the id is inserted.
                                         if (!state->expanded.erase(id))
                                             state->expanded.insert(id);
                                         changed();
                                     });
                                 },
                                 [header] { return header; }));
    }
    if (open) {
        // Editing rights: the switch reads the account, so it always shows the real state.
        auto editing = Binding<bool>([account] { return account.canEdit(); },
                                     [self, account](bool on) {
                                         // Nothing is stored here. The request goes out as a
                                         // spawned task whose exception is dropped, and without a
                                         // callback flipping the switch requests nothing.
                                         if (self.onSetEditing)
                                             spawn(self.onSetEditing(on, account), [](std::exception_ptr) {});
                                     });
        // Editing rights cannot be switched while any account is signing in, including a different
        // one; the switch is dimmed to show it.
        bool busy = auth->signingIn().has_value();
        group.push_back(HStack(VAlign::Center,
                               {VStack(Spacing(1), HAlign::Leading,
                                       {Text("Add & edit events").lineLimit(1),
                                        Text(account.canEdit() ? "Ovra can change this calendar" : "View only")
                                            .font(themeSystemFont(t, 11))
                                            .foreground(t.text.opacity(0.5))}),
                                Spacer(), ThemedSwitch(t, editing).disabled(busy).opacity(busy ? 0.45 : 1).fixedSize()})
                            .padding(EdgeInsets{4, 28, 4, 0}));
        if (!mine.empty()) {
            Views rows;
            Scheduler* scheduler = this->scheduler;
            for (const CalendarInfo& c : mine) {
                // A missing or unreadable calendar color falls back to the theme's accent, so the
                // row still has a color.
                Color color = Color::fromHex(c.color).value_or(t.accent);
                bool on = scheduler->isEnabled(c);
                // The handler asks isEnabled again at the press instead of reusing `on`, which was
                // read when the row was built and may be out of date by then.
                rows.push_back(CalendarRow(t, c.displayName(), color, on, [scheduler, c] {
                                   withAnimation(ViewAnimation::springy(Spring::withResponse(0.15, 0.85)),
                                                 [&] { scheduler->setCalendar(c, !scheduler->isEnabled(c)); });
                               }).id(c.id()));
            }
            group.push_back(VStack(Spacing(1), HAlign::Leading, std::move(rows)).padding(Edge::Leading, 14));
        } else {
            // An empty list has two meanings, told apart by whether the scheduler is refreshing:
            // still loading, or nothing found.
            group.push_back(Text(scheduler->isRefreshing() ? "Loading calendars…" : "No calendars loaded")
                                .foreground(t.text.opacity(0.5))
                                .padding(EdgeInsets{4, 28, 4, 0}));
        }
    }
    // The account ID tags the group in both its forms, header and removal question, so it keeps
    // one identity when they swap.
    return VStack(Spacing(2), HAlign::Leading, std::move(group)).id(id);
}

// Stacks a group for each account, the add control, the Google client fields when they are needed,
// and the sign-in error.
View MenuSettingsView::calendars(std::shared_ptr<State> state, std::function<void()> changed) const
{
    MenuSettingsView self = *this;
    const OverlayTheme& t = theme;
    Views column{SectionTitle("Calendars", t)};
    for (const Account& a : auth->accounts())
        column.push_back(accountGroup(a, state, changed));
    bool busy = auth->signingIn().has_value();
    // Built once and used by both forms of the add control below, so the waiting text appears in
    // either.
    View label = Label(busy ? auth->waitingLabel() : std::string("Add account"), "plus").padding(Edge::Vertical, 4).foreground(t.accent);
    // Only the kinds of account that can be added now; what the others lack is said below.
    struct Kind {
        const char* title;
        const char* icon;
        CalendarProvider provider;
    };
    // The order of insertion is the order of the menu entries.
    std::vector<Kind> kinds;
    if (googleReady())
        kinds.push_back({"Google account", "g.circle", CalendarProvider::Google});
    if (microsoftAvailable())
        kinds.push_back({"Microsoft account (Outlook)", "envelope", CalendarProvider::Microsoft});
    // This computer's calendars can be added only once, so the entry goes away when they are
    // already present.
    if (!auth->hasMacCalendars())
        kinds.push_back({"Use this computer's calendars", "calendar", CalendarProvider::Apple});
    // With Google as the sole choice a menu would hold one entry, so the press starts sign-in
    // directly. A sole Microsoft or local entry still gets the menu, and so does an empty list,
    // where the control is disabled and dimmed.
    if (kinds.size() == 1 && kinds.front().provider == CalendarProvider::Google) {
        column.push_back(Button(label, [self, state, changed] { self.startSignIn(CalendarProvider::Google, state, changed); })
                             .buttonStyle([](const ButtonConfiguration& c) {
                                 // Makes the label's whole rectangle respond to clicks, including
                                 // the gaps between icon and text.
                                 return c.label.contentShape([](Rect r) { return Path::rect(r); });
                             })
                             .disabled(busy)
                             .id("addAccount"));
    } else {
        column.push_back(OvraMenuButton(
                             t, false,
                             [self, state, changed, kinds] {
                                 std::vector<OvraMenuItem> items;
                                 for (const Kind& k : kinds) {
                                     // The provider is copied out of the loop because the row's
                                     // handler runs later, when `k` no longer exists.
                                     CalendarProvider p = k.provider;
                                     PopupRow r = PopupRow::item(k.title, [self, state, changed, p] { self.startSignIn(p, state, changed); });
                                     r.icon = k.icon;
                                     items.push_back({r});
                                 }
                                 return items;
                             },
                             [label](bool) { return label; })
                             .fixedSize()
                             .disabled(busy || kinds.empty())
                             .opacity(kinds.empty() ? 0.45 : 1)
                             .id("addAccount"));
    }
    // The same test that keeps the Google entry out of `kinds`, so the column either offers Google
    // or says what it needs.
    if (!googleReady()) {
        column.push_back(Text("To add a Google account, enter the client ID and secret of your Google OAuth client.")
                             .font(themeSystemFont(t, 11))
                             .foreground(t.text.opacity(0.6))
                             .fixedSize(false, true)
                             .id("googleClientNeeded"));
        addGoogleClientFields(column, t, changed);
    }
    // Shows the error held by auth, not the message in State that startSignIn clears.
    column.push_back(signInErrorLine(t, *auth));
    return VStack(Spacing(6), HAlign::Leading, std::move(column));
}

} // namespace ovra
