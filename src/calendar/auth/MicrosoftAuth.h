#pragma once
#include "calendar/auth/CalendarAuth.h"
#include "platform/Task.h"

#include <optional>
#include <string>

namespace ovra {

class GoogleAuth;

// Microsoft accounts: sign-in with PKCE against the identity platform's common tenant, the address
// of the account that signed in, the editing switch and the token refresh. Built on the shared
// consent step and token request of GoogleAuth. Main thread only.
class MicrosoftAuth {
public:
    static constexpr const char* readOnlyScopes = "offline_access openid email User.Read Calendars.Read";
    static constexpr const char* editingScopes =
        "offline_access openid email User.Read Calendars.Read Calendars.ReadWrite";

    explicit MicrosoftAuth(GoogleAuth& auth) : auth_(auth) {}

    Task<Account> microsoftSignIn(bool edit, std::optional<std::string> loginHint);
    Task<void> setMicrosoftEditing(bool wanted, Account account);
    Task<std::string> refreshMicrosoft(Account account);
    // The signed-in user's address from Graph's profile ("mail", else "userPrincipalName").
    Task<std::optional<std::string>> microsoftEmail(std::string token);

    // The address an ID token names ("email", else "preferred_username"), read without checking its
    // signature: it came straight from the token endpoint in exchange for our code.
    static std::optional<std::string> idTokenAddress(const std::string& idToken);

private:
    std::string clientID();
    GoogleAuth& auth_;
};

} // namespace ovra
