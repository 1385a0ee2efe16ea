/*
 * Shows a sentence and a button that asks for editing rights on one account. A click looks the
 * account up afresh, then a background task waits for the change and either shows the failure
 * under the button or starts a scheduler refresh. Because that task can outlast the view, it
 * carries a lifetime token and a scheduler reference that it checks before use.
 */
#include "calendar-views/AllowEditingPrompt.h"

#include "calendar-views/CalendarLook.h"
#include "calendar-views/EventEditing.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "platform/Localized.h"
#include "platform/Task.h"
#include "ui/views/View.h"

namespace ovra {

// The result points into the vector passed in, so it must not outlive it. An id that matches
// nothing gives null rather than another account, so the button can't switch the wrong one; with
// no id and every account editable, the first is returned.
const Account* AllowEditingPrompt::target(const std::vector<Account>& accounts, const std::string& accountID)
{
    for (const Account& a : accounts)
        if (a.id() == accountID)
            return &a;
    if (!accountID.empty())
        return nullptr;
    for (const Account& a : accounts)
        if (!a.canEdit())
            return &a;
    return accounts.empty() ? nullptr : &accounts.front();
}

// An empty string means there are no accounts, and target reads an empty id as no account named.
std::string AllowEditingPrompt::firstWithoutEditing(const std::vector<Account>& accounts)
{
    for (const Account& a : accounts)
        if (!a.canEdit())
            return a.id();
    return accounts.empty() ? std::string() : accounts.front().id();
}

// Empty when no account has the id; body then says "your calendar" instead.
std::string AllowEditingPrompt::accountName() const
{
    for (const Account& a : auth.accounts())
        if (a.id() == accountID)
            return a.displayName();
    return {};
}

View AllowEditingPrompt::body() const
{
    // The closures below work on this copy, as the prompt itself may be gone when they run.
    auto self = *this;
    return Component("AllowEditingPrompt", [self](Scope& s) {
        s.observe(observing(self.auth));
        auto error = s.state(std::optional<std::string>{});
        Lifetime::Token alive = s.life().token();
        const OverlayTheme& theme = self.theme;
        std::string email = self.accountName();
        std::string sentence = localized("Ovra only views {}. Allow editing to {} from Ovra.",
                                         email.empty() ? localized("your calendar") : email, self.what);
        bool signingIn = self.auth.signingIn().has_value();
        CalendarAuth* auth = &self.auth;
        std::string id = self.accountID;
        EventEditing::SchedulerRef scheduler = EventEditing::scheduler(s);
        auto allow = [auth, id, error, alive, scheduler] {
            const Account* chosen = target(auth->accounts(), id);
            if (!chosen) {
                // target also gives null when there are no accounts at all; the message is meant
                // only for a named account that is missing from the list.
                if (!auth->accounts().empty())
                    error.set(localized("That account isn't connected to Ovra any more."));
                return;
            }
            error.set(std::nullopt);
            // Copied because chosen points into the account list, while the task goes on after
            // this click handler has returned.
            Account account = *chosen;
            spawn([auth, account, error, alive, scheduler]() -> Task<void> {
                std::optional<std::string> failure;
                try {
                    co_await auth->setEditing(true, account);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
                if (failure) {
                    // The view may have gone during the sign-in, and its error state with it.
                    if (alive)
                        error.set(failure);
                    co_return;
                }
                // A success refreshes even if the prompt is no longer shown, provided the
                // scheduler still exists.
                if (Scheduler* editing = scheduler.get())
                    editing->refreshInBackground();
            });
        };
        Views rows{Text(sentence).foreground(CalendarLook::secondary(theme)).fixedSize(false, true),
                   Button(signingIn ? self.auth.waitingLabel() : localized("Allow editing"), allow)
                       .buttonStyle(SmallThemedButtonStyle(theme, false))
                                              .fixedSize()
                       .disabled(signingIn)};
        if (*error)
            rows.push_back(Text(**error).font(CalendarLook::words(theme, 11)).foreground(systemRed())
                               .fixedSize(false, true)
                               .frame(Frame::maxWidth(infinity).align(Alignment::leading())));
        return VStack(Spacing(6), HAlign::Leading, std::move(rows)).padding(Edge::Top, 4);
    });
}

} // namespace ovra
