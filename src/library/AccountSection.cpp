/*
 * Shows the account card: an avatar, a name or a prompt, one button to sign in or out and, when
 * signed in, the sync status with a delete control. body() returns a component that observes both
 * the account and the cloud library, so a change in either can rebuild it. What it displays is
 * read from those two objects during the build; the one state kept here is whether deletion is
 * armed. Sign-in, sign-out and deletion are spawned and not waited for, and the view follows them
 * through the account's busy, signed-in and error values.
 */
#include "library/AccountSection.h"

#include "calendar/DateFormats.h"
#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "library/CloudLibrary.h"
#include "library/OvraAccount.h"
#include "platform/Text.h"
#include "ui/Path.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

constexpr const char* signedOutSubtitle = "Your tasks, notes and themes on every computer";
constexpr const char* signedInNote =
    "Signing out keeps everything on this computer. Your Google sign-in tells Ovra only your name and email.";
constexpr const char* signedOutNote =
    "Signs in with Google. Ovra learns only your name and email, never your calendar or mail.";
constexpr const char* deleteHelp = "Deletes your account and what it keeps online. This computer keeps its own copy.";

View avatar(const OverlayTheme& t, bool signedIn, const std::string& letter)
{
    // A signed-in account without a letter gets the person symbol too, but on the accent circle.
    View face = signedIn && !letter.empty()
                    ? Text(letter).font(themeSystemFont(t, 14, FontWeight::Bold)).foreground(t.accentText)
                    : SymbolView("person.fill").font(Font::system(13)).foreground(t.text.opacity(0.6));
    return face.frame(32, 32).background(Circle(signedIn ? t.accent : t.text.opacity(0.1)));
}

// Holds no state: the caller passes in whether deletion is armed and what a press does.
// fixedSize() keeps the longer confirmation label from being cut off.
View statusRow(const OverlayTheme& t, const CloudLibrary& cloud, bool armed, std::function<void()> pressDelete)
{
    View state = HStack(Spacing(6), VAlign::Center,
                        {Circle(systemGreen().opacity(0.85)).frame(6, 6), Text(AccountSection::status(cloud))})
                     .foreground(t.text.opacity(0.6));
    View remove = Button(armed ? "Really delete everything online?" : "Delete Account", std::move(pressDelete))
                      .buttonStyle(ButtonStyle::plain())
                      .foreground(armed ? systemRed() : t.text.opacity(0.55))
                      .lineLimit(1)
                      .fixedSize()
                      .help(deleteHelp);
    return HStack(Spacing(16), VAlign::Center, {state, Spacer(), remove})
        .font(themeSystemFont(t, 11.5, FontWeight::Medium));
}

} // namespace

std::string AccountSection::initial(const OvraAccount& account)
{
    // value_or() returns a temporary, which makes the whole expression a temporary string; binding
    // it to a const reference keeps it alive to the end of the function. The name "ada" gives "A".
    // With neither name nor email the result is empty, and avatar() falls back to its symbol.
    const std::string& source = account.name() ? *account.name() : account.email().value_or("");
    return text::capitalised(text::firstCharacters(source, 1));
}

std::string AccountSection::status(const CloudLibrary& cloud)
{
    // Tested first, so a running sync hides the time of the previous one.
    if (cloud.busy())
        return "Syncing…";
    if (!cloud.lastSync())
        return "Signed in";
    return "Synced " + DateFormats::timeOnly().format(*cloud.lastSync());
}

View AccountSection::body() const
{
    // The component works on a copy of the section, but the copy still refers to the same account
    // and cloud objects. Both must be set and must outlive the component.
    AccountSection self = *this;
    return Component("AccountSection", [self](Scope& s) {
        OvraAccount& account = *self.account;
        CloudLibrary& cloud = *self.cloud;
        s.observe(observing(account));
        s.observe(observing(cloud));
        // Lives in the component's scope, so the armed state lasts from the first press through
        // the rebuild to the second.
        auto confirmDelete = s.state(false);
        const OverlayTheme& t = self.theme;
        bool signedIn = account.isSignedIn();

        // Falls back from name to email to an empty string, so an account without a name shows its
        // email in both lines.
        std::string title = signedIn ? account.name().value_or(account.email().value_or("")) : "Not signed in";
        std::string subtitle = signedIn ? account.email().value_or("") : signedOutSubtitle;
        OvraAccount* acting = &account;
        // A handler given by the owner replaces the default, which spawns the account's own
        // sign-in.
        std::function<void()> signIn = self.signIn ? self.signIn : [acting] { spawn(acting->signIn()); };
        // While the account is busy the button is disabled further down, whichever of the two it
        // is, so a second press can't start another request.
        View button = signedIn ? Button("Sign Out", [acting] { spawn(acting->signOut()); })
                                     .buttonStyle(SmallThemedButtonStyle(t, false, false))
                               : Button(account.busy() ? "Waiting…" : "Sign in with Google", signIn)
                                     .buttonStyle(SmallThemedButtonStyle(t, true, false));
        auto continuous = [](Rect r) { return Path::roundedRect(r, 12, true); };
        // The text column takes all spare width and pushes the button to the right edge. Long
        // subtitles are cut in the middle, which keeps both the start and the domain of an email
        // readable.
        View card = HStack(Spacing(12), VAlign::Center,
                           {avatar(t, signedIn, initial(account)),
                            VStack(Spacing(1), HAlign::Leading,
                                   {Text(title).font(themeSystemFont(t, 13, FontWeight::Semibold)).foreground(t.text),
                                    Text(subtitle)
                                        .font(themeSystemFont(t, 11.5))
                                        .foreground(t.text.opacity(0.5))
                                        .lineLimit(1)
                                        .truncationMode(Truncation::Middle)})
                                .frame(Frame::maxWidth(infinity).align(Alignment::leading())),
                            button.lineLimit(1).fixedSize().disabled(account.busy())})
                        .padding(12)
                        .background(RoundedRectangle(12, t.text.opacity(0.06)))
                        .overlay(StrokeBorder(continuous, t.text.opacity(0.08), {1}));

        Views column{SectionTitle("Ovra account", t), card};
        if (signedIn) {
            // The first press arms the control and returns; the second deletes. It disarms before
            // spawning the deletion, so the control goes back to its first label and another
            // deletion again needs two presses.
            auto pressDelete = [confirmDelete, acting] {
                if (!*confirmDelete) {
                    confirmDelete.set(true);
                    return;
                }
                confirmDelete.set(false);
                spawn(acting->deleteAccount());
            };
            column.push_back(statusRow(t, cloud, *confirmDelete, pressDelete));
        }
        column.push_back(Text(signedIn ? signedInNote : signedOutNote)
                             .font(themeSystemFont(t, 11.5))
                             .foreground(t.text.opacity(0.5))
                             .fixedSize(false, true));
        // Comes last and outside the signed-in test, so a failed sign-in shows its message as
        // well.
        if (account.error())
            column.push_back(
                Text(*account.error()).font(themeSystemFont(t, 11.5)).foreground(systemOrange()).fixedSize(false, true));
        return VStack(Spacing(10), HAlign::Leading, column);
    });
}

} // namespace ovra
