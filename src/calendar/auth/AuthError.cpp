/*
 * Supplies the localized sentences of the sign-in errors and tells a cancelled sign-in from other
 * failures.
 */
#include "calendar/auth/AuthError.h"

#include "platform/Localized.h"

namespace ovra {

AuthCancelled::AuthCancelled() : std::runtime_error(localized("The sign-in was cancelled.")) {}

AuthError AuthError::missingClient()
{
    return AuthError(Kind::MissingClient, localized("Add your Google OAuth client ID and secret in Settings."));
}

AuthError AuthError::notSignedIn()
{
    return AuthError(Kind::NotSignedIn, localized("That calendar account isn't signed in."));
}

AuthError AuthError::timedOut()
{
    return AuthError(Kind::TimedOut, localized("Sign-in timed out."));
}

// An exception_ptr shows its type only when rethrown, so the error is thrown and caught here. A
// null pointer counts as no cancellation.
bool isCancellation(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const AuthCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace ovra
