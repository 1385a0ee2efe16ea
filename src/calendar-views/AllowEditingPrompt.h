#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <string>
#include <vector>

namespace ovra {

class CalendarAuth;
struct Account;

// Stands where answering invitations or adding events would be while an account may only view
// its calendars; its button asks for the right to edit (a sign-in may run), then refreshes.
struct AllowEditingPrompt {
    std::string accountID;  // the account concerned: "ms:…", "mac:…" or the Google address
    std::string what;       // the purpose, in lower case: "answer invitations", "add events"
    CalendarAuth& auth;
    OverlayTheme theme;

    View body() const;

    std::string accountName() const;
    // The account the button switches: the one named, else (no name given) the first that can't
    // edit; none for a name no account has.
    static const Account* target(const std::vector<Account>& accounts, const std::string& accountID);
    // The id to name for "add events": the first account that can't edit, else the first.
    static std::string firstWithoutEditing(const std::vector<Account>& accounts);
};

} // namespace ovra
